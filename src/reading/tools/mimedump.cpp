// mimedump FILE: prints what the decoder reads from a message file as JSON (root headers,
// part tree with the SHA-256 of each decoded body, plain and HTML text, error log), for
// comparing it with another MIME reader.
#include "reading/MIMEMessage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
        const QByteArray bytes = part.DecodeBytes();
        o[QStringLiteral("size")] = static_cast<qint64>(bytes.size());
        o[QStringLiteral("sha256")] =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: mimedump FILE\n");
        return 2;
    }
    TMIMEMessage message;
    if (!message.LoadFromFile(args[1])) {
        std::fprintf(stderr, "mimedump: %s\n", qPrintable(message.ErrorLog().value(0)));
        return 1;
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
    QJsonObject out;
    out[QStringLiteral("headers")] = headers;
    out[QStringLiteral("tree")] = partJson(root);
    out[QStringLiteral("plain")] = message.GetPlainText();
    out[QStringLiteral("html")] = message.GetHtmlText();
    out[QStringLiteral("errors")] = QJsonArray::fromStringList(message.ErrorLog());
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
}
