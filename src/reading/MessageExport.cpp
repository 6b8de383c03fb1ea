#include "reading/MessageExport.h"

#include "reading/HtmlSanitizer.h"
#include "reading/MIMEMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace MessageExport {

namespace {

constexpr QLatin1StringView PageHead("<HTML><HEAD><META charset=\"utf-8\"></HEAD>");

// The sanitiser writes a whole page; the export's head says how it is encoded.
QString pageOf(const QString &sanitized)
{
    QString page = sanitized;
    if (page.startsWith(QLatin1String("<html>"), Qt::CaseInsensitive))
        page.remove(0, 6);
    return PageHead + page;
}

QString escapedText(const QString &plain)
{
    QString escaped = plain.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<BR>\n"));
    return escaped;
}

} // namespace

Format formatOfFilter(const QString &filter)
{
    return filter == QLatin1String(HtmlFilter) ? Format::Html : Format::Text;
}

QString completeFileName(const QString &chosen, Format format)
{
    if (chosen.isEmpty() || QFileInfo(chosen).fileName().contains(QLatin1Char('.')))
        return chosen;
    return chosen + (format == Format::Html ? QLatin1String(".htm") : QLatin1String(".txt"));
}

QByteArray exportedText(TMIMEMessage &message, Format format)
{
    if (format == Format::Text)
        return message.GetPlainText().toUtf8();
    const QString html = message.GetHtmlText();
    if (!html.isEmpty())
        return pageOf(HtmlSanitizer::sanitize(html).html).toUtf8();
    return (PageHead + QLatin1String("<BODY>") + escapedText(message.GetPlainText()) + QLatin1String("</BODY></HTML>"))
        .toUtf8();
}

bool writeExport(TMIMEMessage &message, Format format, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(exportedText(message, format)) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("Can not write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString rawFilterList()
{
    QStringList filters;
    for (const RawFilter &f : RawFilters)
        filters << QString::fromLatin1(f.filter);
    return filters.join(QStringLiteral(";;"));
}

QString completeRawFileName(const QString &chosen, const QString &filter)
{
    if (chosen.isEmpty() || QFileInfo(chosen).fileName().contains(QLatin1Char('.')))
        return chosen;
    for (const RawFilter &f : RawFilters)
        if (filter == QLatin1String(f.filter) && *f.extension)
            return chosen + QLatin1Char('.') + QLatin1String(f.extension);
    return chosen;
}

bool copyMessageFile(const QString &messageFile, const QString &path, QString *error)
{
    QFile source(messageFile);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Can not find the mail");
        return false;
    }
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.commit()) {
        if (error)
            *error = QStringLiteral("Can not write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace MessageExport
