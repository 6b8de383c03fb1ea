// mimedump FILE: prints what the decoder reads from a message file as JSON (root headers,
// part tree with the SHA-256 of each decoded body, plain and HTML text, error log), for
// comparing it with another MIME reader.
// mimedump --check FOLDER: decodes every x.eml of the folder and compares the result with the
// x.json beside it; each difference is printed with its place in the JSON, and the exit code
// is 1 when there is any.
// mimedump --write FOLDER: writes each x.json anew from what the decoder reads now, for a
// change of the decoder's output that is meant.
#include "reading/MIMEMessage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMap>

#include <cstdio>

namespace {

QString encodingName(TMailPart::TransferEncoding encoding)
{
    switch (encoding) {
    case TMailPart::TransferEncoding::SevenBit: return QStringLiteral("7bit");
    case TMailPart::TransferEncoding::EightBit: return QStringLiteral("8bit");
    case TMailPart::TransferEncoding::QuotedPrintable: return QStringLiteral("quoted-printable");
    case TMailPart::TransferEncoding::Base64: return QStringLiteral("base64");
    case TMailPart::TransferEncoding::XUU: return QStringLiteral("x-uuencode");
    case TMailPart::TransferEncoding::XXX: return QStringLiteral("x-xx");
    case TMailPart::TransferEncoding::Binary: return QStringLiteral("binary");
    case TMailPart::TransferEncoding::Unknown: break;
    }
    return QStringLiteral("unknown");
}

QJsonValue nullable(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject partJson(const TMailPart &part)
{
    const QByteArray type = part.mimeType();
    const qsizetype slash = type.indexOf('/');
    QJsonObject o;
    o[QStringLiteral("type")] = QString::fromLatin1(type.first(slash < 0 ? type.size() : slash));
    o[QStringLiteral("subtype")] = slash < 0 ? QString() : QString::fromLatin1(type.mid(slash + 1));
    o[QStringLiteral("encoding")] = encodingName(part.transferEncoding());
    o[QStringLiteral("charset")] = nullable(QString::fromLatin1(part.charsetName().toLower()));
    o[QStringLiteral("name")] = nullable(part.name());
    o[QStringLiteral("filename")] = nullable(part.fileName());
    o[QStringLiteral("content_id")] = nullable(part.contentId());
    o[QStringLiteral("attachment")] = part.attachmentFlag();
    const bool split = part.contentType() == TMailPart::ContentType::Multipart && part.childCount() > 0;
    if (split) {
        QJsonArray children;
        for (int i = 0; i < part.childCount(); ++i)
            children.append(partJson(*part.child(i)));
        o[QStringLiteral("children")] = children;
    }
    // An enclosed message has bytes of its own (the whole message) beside its parts.
    if (!split || part.enclosesMessage()) {
        const QByteArray bytes = part.decodeBytes();
        o[QStringLiteral("size")] = static_cast<qint64>(bytes.size());
        o[QStringLiteral("sha256")] =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    return o;
}

// What the decoder reads from the file; false with the reason when it cannot be read.
bool dump(const QString &path, QJsonObject &out, QString &error)
{
    TMIMEMessage message;
    if (!message.LoadFromFile(path)) {
        error = message.ErrorLog().value(0);
        return false;
    }
    const TMailPart &root = message.root();
    QJsonObject headers;
    headers[QStringLiteral("account")] = message.AccountName();
    headers[QStringLiteral("from")] = root.from();
    headers[QStringLiteral("subject")] = root.subject();
    headers[QStringLiteral("to")] = QJsonArray::fromStringList(root.toList());
    headers[QStringLiteral("cc")] = QJsonArray::fromStringList(root.ccList());
    headers[QStringLiteral("date")] = root.date().isValid()
                                          ? QJsonValue(root.date().toUTC().toString(Qt::ISODate))
                                          : QJsonValue();
    out = {};
    out[QStringLiteral("headers")] = headers;
    out[QStringLiteral("tree")] = partJson(root);
    out[QStringLiteral("plain")] = message.GetPlainText();
    out[QStringLiteral("html")] = message.GetHtmlText();
    out[QStringLiteral("errors")] = QJsonArray::fromStringList(message.ErrorLog());
    return true;
}

// Every leaf of a JSON value with its path ("/tree/children[1]/sha256").
void flatten(const QJsonValue &value, const QString &path, QMap<QString, QJsonValue> &leaves)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            flatten(it.value(), path + u'/' + it.key(), leaves);
    } else if (value.isArray() && !value.toArray().isEmpty()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            flatten(array.at(i), path + QStringLiteral("[%1]").arg(i), leaves);
    } else {
        leaves.insert(path, value);
    }
}

QString shown(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("<missing>");
    QString text = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    text = text.mid(1, text.size() - 2);
    return text.size() > 300 ? text.left(300) + QStringLiteral("...") : text;
}

QByteArray indented(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// --check and --write over the x.eml files of a folder.
int corpus(const QString &folder, bool write)
{
    const QDir dir(folder);
    const QStringList messages = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    if (messages.isEmpty()) {
        std::fprintf(stderr, "mimedump: no .eml file in %s\n", qPrintable(folder));
        return 2;
    }
    int differing = 0;
    for (const QString &name : messages) {
        const QString jsonPath = dir.filePath(name.chopped(4) + QStringLiteral(".json"));
        QJsonObject ours;
        QString error;
        if (!dump(dir.filePath(name), ours, error)) {
            std::printf("%s: not read: %s\n", qPrintable(name), qPrintable(error));
            ++differing;
            continue;
        }
        if (write) {
            QSaveFile file(jsonPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(indented(ours)) < 0 || !file.commit()) {
                std::fprintf(stderr, "mimedump: %s: %s\n", qPrintable(jsonPath), qPrintable(file.errorString()));
                return 1;
            }
            continue;
        }
        QFile file(jsonPath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("%s: no expected output (%s); mimedump --write makes it\n", qPrintable(name),
                        qPrintable(QFileInfo(jsonPath).fileName()));
            ++differing;
            continue;
        }
        QJsonParseError parseError;
        const QJsonDocument expected = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (!expected.isObject()) {
            std::printf("%s: %s is no JSON object: %s\n", qPrintable(name), qPrintable(QFileInfo(jsonPath).fileName()),
                        qPrintable(parseError.errorString()));
            ++differing;
            continue;
        }
        QMap<QString, QJsonValue> want;
        QMap<QString, QJsonValue> got;
        flatten(expected.object(), {}, want);
        flatten(ours, {}, got);
        QStringList paths = want.keys() + got.keys();
        paths.removeDuplicates();
        paths.sort();
        bool same = true;
        for (const QString &path : std::as_const(paths)) {
            const QJsonValue a = want.value(path, QJsonValue(QJsonValue::Undefined));
            const QJsonValue b = got.value(path, QJsonValue(QJsonValue::Undefined));
            if (a == b)
                continue;
            same = false;
            std::printf("%s %s\n    expected: %s\n    decoded:  %s\n", qPrintable(name), qPrintable(path),
                        qPrintable(shown(a)), qPrintable(shown(b)));
        }
        if (!same)
            ++differing;
    }
    if (write)
        std::printf("%lld expected outputs written\n", static_cast<long long>(messages.size()));
    else
        std::printf("%lld messages checked, %d differ\n", static_cast<long long>(messages.size()), differing);
    return differing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && (args[1] == QLatin1String("--check") || args[1] == QLatin1String("--write")))
        return corpus(args[2], args[1] == QLatin1String("--write"));
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: mimedump FILE | --check FOLDER | --write FOLDER\n");
        return 2;
    }
    QJsonObject out;
    QString error;
    if (!dump(args[1], out, error)) {
        std::fprintf(stderr, "mimedump: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray json = indented(out);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
}
