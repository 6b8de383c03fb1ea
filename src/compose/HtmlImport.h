#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>

class ComposeDocument;

// TRVEHtmlImport: rebuilds a received mail's HTML as items of a composer's document. The
// HTML goes through HtmlSanitizer first, and the importer walks what the allow-list kept,
// item by item: it never hands markup to the document's own HTML reader, and the only
// pictures it adds are the bytes the picture source gives for a picture's address
// (remote ones never get asked for).
class TRVEHtmlImport
{
public:
    // The bytes of the picture a mail names ("cid:..." or an inline part's name); empty
    // when the message has none.
    using PictureSource = std::function<QByteArray(const QString &source)>;

    TRVEHtmlImport(ComposeDocument &document, PictureSource pictures);

    // The font text starts in: "Times", 12 points.
    static constexpr int BaseFontSize = 12;
    // Tables nested deeper than this, and tables with more cells, give their cells'
    // content as paragraphs instead: the layout of such tables would take minutes.
    static constexpr int MaxTableNesting = 8;
    static constexpr int MaxTableCells = 20000;
    static constexpr int MaxTableColumns = 64;

    // Appends the HTML at the end of the document, in one undo step. `inlineNames` are the
    // file names of the message's inline parts, which a picture may name without "cid:".
    void ImportHtml(const QString &html, const QSet<QString> &inlineNames = {});

    // The point size a FONT element's SIZE gives text of `current` points: 1 to 7 pick
    // 8, 10, 12, 14, 18, 24 or 36; "+n" and "-n" move that many of those steps from the
    // current size; anything else keeps it.
    static double fontSizeFor(const QString &size, double current);

private:
    ComposeDocument &m_document;
    PictureSource m_pictures;
};
