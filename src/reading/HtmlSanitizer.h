#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// What is left of a mail's HTML after `HtmlSanitizer`: markup that QTextBrowser renders and
// that can load nothing by itself, with the pictures it refers to listed.
struct SanitizedHtml
{
    QString html;
    // http and https picture addresses in document order, each once; fetched only as the
    // remote-content policy allows.
    QStringList remoteImages;
    // "cid:" references and inline part names that pictures use, each once.
    QStringList inlineImages;
    // Elements, attributes and style properties that were taken out.
    int removedCount = 0;
};

// Parses HTML as a browser does (libgumbo) and writes it back from an allow-list: text
// formatting, lists, tables, links and pictures. Scripts, style sheets, frames, embedded
// objects, forms, meta and base elements, event attributes and srcset go; inline styles
// keep only plain formatting properties whose values load nothing. Links keep http, https,
// mailto and "#" targets; pictures keep cid:, http and https sources and the names of the
// message's inline parts. Anything else (file:, data:, javascript:, relative paths) is
// dropped, so the output never names a local file.
class HtmlSanitizer
{
public:
    // Beyond these the input is cut (size) or flattened (nesting), never rejected.
    static constexpr qsizetype kMaxInputBytes = 8 * 1024 * 1024;
    static constexpr int kMaxNesting = 100;
    // Markup beyond this many start tags, or opening elements deeper than this, is left out
    // before parsing.
    static constexpr int kMaxStartTags = 100000;
    static constexpr int kMaxParsedDepth = 400;
    // Picture and table sizes above this many pixels are dropped: a scaled copy that large
    // would take gigabytes.
    static constexpr int kMaxPixelSize = 4000;

    // `inlineNames`: file names of the message's inline parts, which a picture may name
    // without "cid:".
    static SanitizedHtml sanitize(const QString &html, const QSet<QString> &inlineNames = {});

    // The scheme of a URL as a browser reads it (control characters and blanks removed,
    // lower-cased); empty when it has none.
    static QString urlScheme(const QString &url);
    // A link the user may open from a mail: http, https or mailto.
    static bool isOpenableLink(const QString &url);
};
