#pragma once

#include <QByteArray>
#include <QString>

class TMIMEMessage;

// "Export...": the shown message's text written to a file the user names, as plain text or
// as an HTML page. Text from the mail is never taken as markup of the page: the plain text
// is escaped, and the mail's own HTML goes through the sanitiser first, so the page runs no
// script and names no local file.
namespace MessageExport {

enum class Format { Text, Html };

// The save dialog's filters, in this order: Text, Html.
inline constexpr const char *TextFilter = "Text files (*.txt)";
inline constexpr const char *HtmlFilter = "Html files(*.htm)";

Format formatOfFilter(const QString &filter);
// A chosen name without a dot gets "txt" or "htm" after the filter.
QString completeFileName(const QString &chosen, Format format);
// The bytes written (UTF-8): Text the plain text; Html the message's HTML, or, when it has
// none, its plain text escaped in a page.
QByteArray exportedText(TMIMEMessage &message, Format format);
// Writes the file in one step (a temporary name renamed into place); false, with *error
// set, when it cannot be written.
bool writeExport(TMIMEMessage &message, Format format, const QString &path, QString *error);

// "Save to file...": the message file itself, copied unchanged. The save dialog's filters
// in this order, each with the extension a name without a dot gets ("" for All files).
struct RawFilter
{
    const char *filter;
    const char *extension;
};
inline constexpr RawFilter RawFilters[] = {{"Korvo Mail E-mail files (*.kvf)", "kvf"},
                                           {"E-mail files (*.eml)", "eml"},
                                           {"E-mail files (*.msg)", "msg"},
                                           {"Text files (*.txt)", "txt"},
                                           {"All files (*)", ""}};
QString rawFilterList();
QString completeRawFileName(const QString &chosen, const QString &filter);
// Copies the message file to `path` in one step; false, with *error set, when it cannot be
// read or written.
bool copyMessageFile(const QString &messageFile, const QString &path, QString *error);

} // namespace MessageExport
