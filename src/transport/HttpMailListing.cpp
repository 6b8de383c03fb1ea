#include "transport/HttpMailListing.h"

#include "mailformat/EncodedWords.h"


#include <QHash>
#include <QXmlStreamReader>

namespace {

const QString Dav = QStringLiteral("DAV:");

// The leaf properties of one D:response, by local name; the first non-empty value counts
// (a 404 propstat lists the properties the server lacks, empty).
using Properties = QHash<QString, QString>;

// Calls onResponse for each D:response of a multistatus answer.
template<typename OnResponse>
bool readResponses(const QByteArray &xml, QString &error, OnResponse onResponse)
{
    QXmlStreamReader reader(xml);
    struct Open
    {
        QString name;
        QString text;
        bool hasChild = false;
    };
    QList<Open> stack;
    Properties properties;
    int responseDepth = -1;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!stack.isEmpty())
                stack.last().hasChild = true;
            stack.append({reader.name().toString(), {}, false});
            if (responseDepth < 0 && reader.namespaceUri() == Dav && reader.name() == QLatin1String("response")) {
                responseDepth = int(stack.size());
                properties.clear();
            }
            break;
        case QXmlStreamReader::Characters:
            if (!stack.isEmpty())
                stack.last().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const Open closed = stack.takeLast();
            if (responseDepth >= 0 && !closed.hasChild) {
                QString &value = properties[closed.name];
                if (value.isEmpty())
                    value = closed.text.trimmed();
            }
            if (responseDepth == stack.size() + 1) {
                responseDepth = -1;
                onResponse(properties);
            }
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        error = QStringLiteral("Bad XML from the HTTPMail server: %1").arg(reader.errorString());
        return false;
    }
    return true;
}

int numberOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Leading decimal digits of text ("00.000Z" gives 0); -1 when it starts with none.
int leadingNumber(const QString &text)
{
    qsizetype digits = 0;
    while (digits < text.size() && digits < 9 && text.at(digits).isDigit())
        ++digits;
    return digits == 0 ? -1 : text.left(digits).toInt();
}

} // namespace

bool parseHttpMailLogin(const QByteArray &xml, HttpMailLoginInfo &info, QString &error)
{
    info = {};
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const bool send = reader.name() == QLatin1String("sendmsg");
        const bool root = reader.name() == QLatin1String("msgfolderroot");
        if (!send && !root)
            continue;
        const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        QString &field = send ? info.sendUrl : info.folderRoot;
        if (field.isEmpty())
            field = text;
    }
    if (reader.hasError()) {
        error = QStringLiteral("Bad XML from the HTTPMail server: %1").arg(reader.errorString());
        return false;
    }
    return true;
}

bool parseHttpMailFolders(const QByteArray &xml, QList<HttpMailFolder> &folders, QString &error)
{
    QList<HttpMailFolder> found;
    const bool ok = readResponses(xml, error, [&](const Properties &p) {
        if (p.value(QStringLiteral("isfolder")) != QLatin1String("1"))
            return;
        HttpMailFolder folder;
        folder.special = p.value(QStringLiteral("special"));
        folder.name = p.value(QStringLiteral("displayname"));
        if (folder.name.isEmpty())
            folder.name = folder.special;
        folder.visibleCount = numberOf(p.value(QStringLiteral("visiblecount")));
        folder.unreadCount = numberOf(p.value(QStringLiteral("unreadcount")));
        folder.href = p.value(QStringLiteral("href"));
        found.append(folder);
    });
    if (ok)
        folders = found;
    return ok;
}

bool parseHttpMailMessages(const QByteArray &xml, const QDateTime &now, QList<HttpMailMessage> &messages,
                           QString &error)
{
    QList<HttpMailMessage> found;
    const bool ok = readResponses(xml, error, [&](const Properties &p) {
        HttpMailMessage message;
        message.from = p.value(QStringLiteral("from"));
        const QString address = p.value(QStringLiteral("fromaddr"));
        if (!address.isEmpty())
            message.from += QStringLiteral(" (") + address + QLatin1Char(')');
        message.from = MimeCodecs::decodeHeaderText(message.from.toUtf8());
        message.to = MimeCodecs::decodeHeaderText(p.value(QStringLiteral("to")).toUtf8());
        message.subject = MimeCodecs::decodeHeaderText(p.value(QStringLiteral("subject")).toUtf8());
        message.date = parseHttpMailDate(p.value(QStringLiteral("date")), now);
        message.size = qMax<qint64>(0, p.value(QStringLiteral("getcontentlength")).toLongLong());
        message.unread = p.value(QStringLiteral("read")) == QLatin1String("0");
        message.href = p.value(QStringLiteral("href"));
        found.append(message);
    });
    if (ok)
        messages = found;
    return ok;
}

QDateTime parseHttpMailDate(const QString &text, const QDateTime &now)
{
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    const QStringList day = (t < 0 ? text : text.left(t)).split(QLatin1Char('-'));
    const QDate date = day.size() == 3 ? QDate(numberOf(day[0]), numberOf(day[1]), numberOf(day[2])) : QDate();
    QDateTime result = date.isValid() ? QDateTime(date, QTime(0, 0)) : now;
    if (t < 0)
        return result;
    const QStringList clock = text.mid(t + 1).split(QLatin1Char(':'));
    const QTime time(qMax(0, leadingNumber(clock.value(0))), qMax(0, leadingNumber(clock.value(1))),
                     qMax(0, leadingNumber(clock.value(2))));
    if (time.isValid())
        result = date.isValid() ? QDateTime(date, time) : result.addSecs(time.msecsSinceStartOfDay() / 1000);
    return result;
}
