#pragma once

#include <QChar>
#include <QString>

#include <optional>

// Lines of a body the full-text index keeps; a search that reads more does not use it.
inline constexpr int IndexedBodyLines = 1000;

struct BodyTextOptions
{
    bool stopAtQuote = true;   // the text ends before the first line that starts with quoteChar
    bool htmlWanted = false;   // text/html counts as text besides text/plain and text/enriched
    QChar quoteChar = u'>';
    int maxLines = 200;        // lines of the part that are read at most
};

// ReadBodyText: the text of a message's first text part (depth first through nested
// multiparts), decoded from its transfer encoding and its charset, cut at the first quoted
// line when asked and after maxLines lines. Nothing (no value) when the file cannot be
// opened; an empty text when the message has no text part.
std::optional<QString> ReadBodyText(const QString &filePath, const BodyTextOptions &options);

// The body as the full-text index keeps it: no quote stop, more lines than a search reads.
BodyTextOptions indexedBodyOptions();
