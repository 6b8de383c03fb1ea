/*
 * Converts HTML into paragraphs, lists, tables and pictures at the end of a ComposeDocument.
 * ImportHtml sanitises the HTML, parses it with Gumbo and hands the body to an ImportRun, which
 * walks the tree recursively and writes through one cursor. Formatting travels down the tree in a
 * Context that is copied per element, so it ends with the element. Paragraph breaks are only
 * marked as due and are made when content arrives, so nested or empty block elements leave no
 * blank paragraphs.
 */
#include "compose/HtmlImport.h"

#include "compose/ComposeDocument.h"
#include "reading/HtmlSanitizer.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

#include <gumbo.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Point sizes for the FONT sizes 1 to 7, stored at size minus one. They have to stay in ascending
// order, and seven in number, for fontSizeFor to work.
constexpr std::array<double, 7> FontSizes{8, 10, 12, 14, 18, 24, 36};

QString tagName(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    // An unknown element gets an empty name. That matches no case in element(), so its content is
    // still imported as part of the surrounding text.
    return {};
}

QString Attribute(const GumboElement &element, const char *name)
{
    const GumboAttribute *attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? QString::fromUtf8(attribute->value) : QString();
}

// Zero stands for a value that is missing, malformed, zero or negative: "50" gives 50, "50%" and
// "-3" give 0.
int positiveNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value > 0 ? value : 0;
}

QColor colourOf(const QString &text)
{
    const QString value = text.trimmed();
    QColor colour(value);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    // Old HTML often leaves out the hash sign, so "ff0000" is read as "#ff0000". Anything else
    // that QColor does not know comes back as an invalid colour, which callers test for.
    if (!colour.isValid() && hex.match(value).hasMatch())
        colour = QColor(u'#' + value);
    return colour;
}

Qt::Alignment alignmentOf(const QString &text, Qt::Alignment current)
{
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("left"))
        return Qt::AlignLeft;
    if (value == QLatin1String("center") || value == QLatin1String("middle"))
        return Qt::AlignHCenter;
    if (value == QLatin1String("right"))
        return Qt::AlignRight;
    if (value == QLatin1String("justify"))
        return Qt::AlignJustify;
    // An absent or unknown value keeps the alignment passed in, which is how a block inherits from
    // its parent.
    return current;
}

// The inline style properties that the sanitiser keeps and a text format can hold.
struct InlineStyle
{
    // Names and values are kept in lower case, so callers compare with lower-case words. When a
    // property is repeated, the last one wins.
    QHash<QString, QString> properties;

    explicit InlineStyle(const QString &style)
    {
        for (const QString &declaration : style.split(u';', Qt::SkipEmptyParts)) {
            const qsizetype colon = declaration.indexOf(u':');
            // Splits at the first colon only. A declaration without a colon, or with nothing
            // before it, is ignored.
            if (colon > 0)
                properties.insert(declaration.first(colon).trimmed().toLower(),
                                  declaration.mid(colon + 1).trimmed().toLower());
        }
    }
    QString value(const char *name) const { return properties.value(QLatin1String(name)); }
};

// "12pt", "16px", "1.5em" of the current size; 0 when the length is none of those.
double pointsOf(const QString &length, double current)
{
    // Units are matched in lower case, which InlineStyle has already provided. A negative length
    // does not match and so gives 0.
    static const QRegularExpression measure(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*(pt|px|em|%)?$"));
    const auto match = measure.match(length);
    if (!match.hasMatch())
        return 0;
    const double number = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    // A pixel counts as three quarters of a point, so "16px" gives 12. A bare number is taken as
    // pixels. With a current size of 12, "1.5em" gives 18 and "150%" gives 18 as well.
    if (unit == QLatin1String("px") || unit.isEmpty())
        return number * 0.75;
    if (unit == QLatin1String("em"))
        return number * current;
    if (unit == QLatin1String("%"))
        return number * current / 100;
    return number;
}

// The first family of a FACE or font-family list, without quotes.
QString firstFamily(const QString &families)
{
    QString family = families.section(u',', 0, 0).trimmed();
    // The length test keeps a lone quote character from being cut to a negative length.
    if (family.size() >= 2 && (family.startsWith(u'"') || family.startsWith(u'\'')))
        family = family.mid(1, family.size() - 2);
    return family;
}

// One import into one document. It holds the cursor and the paragraph state, while the formatting
// is passed down in Context. It keeps only references to the document and the picture source, so
// both must outlive it.
class ImportRun
{
public:
    ImportRun(ComposeDocument &document, const TRVEHtmlImport::PictureSource &pictures)
        : m_document(document), m_pictures(pictures), m_cursor(&document)
    {
    }

    void run(const GumboNode *root)
    {
        m_cursor.movePosition(QTextCursor::End);
        m_cursor.beginEditBlock();
        // Imported text starts from this font and not from the composer's own setting; the mail's
        // markup is applied on top.
        QFont base(QStringLiteral("Times"));
        base.setPointSizeF(TRVEHtmlImport::BaseFontSize);
        Context context;
        context.chars.setFont(base);
        // The mail starts a paragraph of its own.
        m_pendingBreak = true;
        walkChildren(root, context);
        m_cursor.endEditBlock();
    }

private:
    // The formatting in force at one point of the tree. Children get a copy with their own
    // changes, so nothing has to be restored when an element ends.
    struct Context
    {
        QTextCharFormat chars;
        Qt::Alignment alignment = Qt::AlignLeft;
        bool inLink = false;
        bool preformatted = false;
        int listDepth = 0;
        // Points to a variable in the running appendList call, so the copies made for the items
        // share one list. It is valid only until that call returns.
        int tableDepth = 0;
        // The list the next LI joins, made by its first item.
        QTextList **list = nullptr;
        QTextListFormat listFormat;
    };

    void walkChildren(const GumboNode *node, const Context &context)
    {
        if (node->type != GUMBO_NODE_ELEMENT)
            return;
        const GumboVector &children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            walk(static_cast<const GumboNode *>(children.data[i]), context);
    }

    void walk(const GumboNode *node, const Context &context)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            appendText(QString::fromUtf8(node->v.text.text), context);
            return;
        case GUMBO_NODE_ELEMENT:
            element(node, context);
            return;
        // Comments and other nodes add nothing to the document.
        default:
            return;
        }
    }

    void element(const GumboNode *node, const Context &parent)
    {
        const GumboElement &element = node->v.element;
        const QString tag = tagName(element);
        Context context = parent;
        // Inside a link the link's own look is kept, so elements there do not change the text
        // format.
        if (!context.inLink)
            applyStyle(tag, element, context);

        if (tag == QLatin1String("br")) {
            // A line separator breaks the line without ending the paragraph, so the text after it
            // keeps its alignment and list item.
            appendRaw(QString(QChar::LineSeparator), context.chars, context);
            return;
        }
        if (tag == QLatin1String("img")) {
            appendPicture(element, context);
            return;
        }
        if (tag == QLatin1String("hr")) {
            appendRule(context);
            return;
        }
        if (tag == QLatin1String("a")) {
            appendLink(node, context);
            return;
        }
        if (tag == QLatin1String("ul") || tag == QLatin1String("ol")) {
            appendList(node, tag == QLatin1String("ol"), context);
            return;
        }
        if (tag == QLatin1String("li")) {
            appendListItem(node, context);
            return;
        }
        if (tag == QLatin1String("table")) {
            appendTable(node, context);
            return;
        }
        if (isBlock(tag)) {
            // From weakest to strongest: the parent's alignment, the align attribute, the CENTER
            // element, the text-align style. A DIV with align "right" and text-align "center" ends
            // up centred.
            context.alignment = alignmentOf(Attribute(element, "align"), parent.alignment);
            if (tag == QLatin1String("center"))
                context.alignment = Qt::AlignHCenter;
            const QString textAlign = InlineStyle(Attribute(element, "style")).value("text-align");
            if (!textAlign.isEmpty())
                context.alignment = alignmentOf(textAlign, context.alignment);
            context.preformatted = parent.preformatted || tag == QLatin1String("pre");
            m_pendingBreak = true;
            walkChildren(node, context);
            // Text after the block must not join its last paragraph. Setting the flag again has no
            // further effect, so two block elements closing together cause one break.
            m_pendingBreak = true;
            return;
        }
        walkChildren(node, context);
    }

    static bool isBlock(const QString &tag)
    {
        static const QSet<QString> blocks{
            QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("center"), QStringLiteral("blockquote"),
            QStringLiteral("pre"), QStringLiteral("h1"), QStringLiteral("h2"),     QStringLiteral("h3"),
            QStringLiteral("h4"), QStringLiteral("h5"),  QStringLiteral("h6"),     QStringLiteral("address"),
            QStringLiteral("dl"), QStringLiteral("dt"),  QStringLiteral("dd"),     QStringLiteral("caption")};
        return blocks.contains(tag);
    }

    // The text format of an element's content: its own formatting over its parent's.
    void applyStyle(const QString &tag, const GumboElement &element, Context &context)
    {
        QTextCharFormat &chars = context.chars;
        // Read before the element changes anything, so relative sizes refer to the parent's size.
        // With a parent of 12 points, a FONT of size 5 with the style "font-size:2em" gives 24,
        // not 36.
        const double current = chars.fontPointSize() > 0 ? chars.fontPointSize() : TRVEHtmlImport::BaseFontSize;
        // The digit test takes in h1 to h6 but keeps out "hr", which also has two letters and
        // begins with h.
        if (tag == QLatin1String("b") || tag == QLatin1String("strong") || tag == QLatin1String("th")
            || (tag.size() == 2 && tag.startsWith(u'h') && tag.at(1).isDigit()))
            chars.setFontWeight(QFont::Bold);
        else if (tag == QLatin1String("i") || tag == QLatin1String("em") || tag == QLatin1String("cite"))
            chars.setFontItalic(true);
        else if (tag == QLatin1String("u") || tag == QLatin1String("ins"))
            chars.setFontUnderline(true);
        else if (tag == QLatin1String("s") || tag == QLatin1String("strike") || tag == QLatin1String("del"))
            chars.setFontStrikeOut(true);
        else if (tag == QLatin1String("tt") || tag == QLatin1String("code") || tag == QLatin1String("pre"))
            chars.setFontFamilies({QStringLiteral("Courier New")});
        else if (tag == QLatin1String("font")) {
            const QColor colour = colourOf(Attribute(element, "color"));
            if (colour.isValid())
                chars.setForeground(colour);
            const QString face = firstFamily(Attribute(element, "face"));
            if (!face.isEmpty())
                chars.setFontFamilies({face});
            const QString size = Attribute(element, "size");
            if (!size.isEmpty())
                chars.setFontPointSize(TRVEHtmlImport::fontSizeFor(size, current));
        }

        // The style attribute comes after the element's own effect and so overrides it: a B
        // element with "font-weight:normal" is not bold.
        const InlineStyle style(Attribute(element, "style"));
        if (style.properties.isEmpty())
            return;
        if (const QColor colour = colourOf(style.value("color")); colour.isValid())
            chars.setForeground(colour);
        if (const QColor colour = colourOf(style.value("background-color")); colour.isValid())
            chars.setBackground(colour);
        const QString weight = style.value("font-weight");
        // A weight that is not a number converts to 0 and so fails the comparison.
        if (weight == QLatin1String("bold") || weight.toInt() >= 600)
            chars.setFontWeight(QFont::Bold);
        else if (weight == QLatin1String("normal"))
            chars.setFontWeight(QFont::Normal);
        if (style.value("font-style") == QLatin1String("italic"))
            chars.setFontItalic(true);
        const QString decoration = style.value("text-decoration");
        if (decoration.contains(QLatin1String("underline")))
            chars.setFontUnderline(true);
        if (decoration.contains(QLatin1String("line-through")))
            chars.setFontStrikeOut(true);
        if (const double points = pointsOf(style.value("font-size"), current); points > 0)
            chars.setFontPointSize(points);
        const QString family = firstFamily(style.value("font-family"));
        if (!family.isEmpty())
            chars.setFontFamilies({family});
    }

    // Starts the paragraph that content goes into, when one is due.
    void prepareBlock(const Context &context)
    {
        if (!m_pendingBreak)
            return;
        m_pendingBreak = false;
        QTextBlockFormat format;
        format.setAlignment(context.alignment);
        // A length of 1 is the paragraph's separator alone, so only a paragraph with content calls
        // for a new one.
        if (m_cursor.block().length() > 1) {
            m_cursor.insertBlock(format, context.chars);
            return;
        }
        // An empty paragraph is used as it is, outside any list unless it is the item
        // just started.
        QTextList *list = m_cursor.block().textList();
        // For an item written as LI with a P inside, the P asks for a break while the item is
        // still empty. The text has to stay in that item, so only the alignment is changed in the
        // existing format, which also carries the list membership.
        if (list && m_freshListItem) {
            QTextBlockFormat item = m_cursor.blockFormat();
            item.setAlignment(context.alignment);
            m_cursor.setBlockFormat(item);
            return;
        }
        if (list)
            list->remove(m_cursor.block());
        m_cursor.setBlockFormat(format);
    }

    void appendText(QString text, const Context &context)
    {
        if (context.preformatted) {
            // insertText would start a new paragraph at a line feed, so line feeds become line
            // separators and preformatted text stays in one paragraph. Pairs are reduced first, so
            // that no carriage return is left over from them.
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(u'\n', QChar::LineSeparator);
            text.replace(u'\t', QLatin1String("        "));
            appendRaw(text, context.chars, context);
            return;
        }
        // Lists the plain white-space characters only, so a no-break space is kept and never
        // merged.
        static const QRegularExpression space(QStringLiteral("[ \\t\\r\\n\\f]+"));
        text.replace(space, QStringLiteral(" "));
        // White space between block elements must not start a paragraph, so it is dropped and the
        // break stays due.
        if (text == QLatin1String(" ") && (m_pendingBreak || AtLineStart()))
            return;
        // Runs of white space that span two nodes shrink to one space: after "one " the text "
        // two" is added as "two".
        if (text.startsWith(u' ') && !m_pendingBreak && AtLineStart())
            text.remove(0, 1);
        if (text.startsWith(u' ') && m_pendingBreak)
            text.remove(0, 1);
        if (text.isEmpty())
            return;
        appendRaw(text, context.chars, context);
    }

    // Also true after a space or a line break, where a further space would be one too many.
    bool AtLineStart() const
    {
        if (m_cursor.positionInBlock() == 0)
            return true;
        const QChar before = m_document.characterAt(m_cursor.position() - 1);
        return before == u' ' || before == QChar::LineSeparator;
    }

    void appendRaw(const QString &text, const QTextCharFormat &format, const Context &context)
    {
        prepareBlock(context);
        m_cursor.insertText(text, format);
        m_textAdded = true;
        m_freshListItem = false;
    }

    void appendPicture(const GumboElement &element, const Context &context)
    {
        const QString source = Attribute(element, "src").trimmed();
        if (source.isEmpty())
            return;
        // The scheme decides before the picture source is asked, so such addresses never reach it.
        const QString scheme = HtmlSanitizer::urlScheme(source);
        // Remote pictures are never fetched for a message being written.
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return;
        QString name = m_pictureNames.value(source);
        // The lookup tests for the key and not for an empty name, because an empty name is itself
        // a stored answer: a picture that was not found is not asked for again.
        if (!m_pictureNames.contains(source)) {
            name = m_pictures ? m_document.addPicture(m_pictures(source)) : QString();
            m_pictureNames.insert(source, name);
        }
        if (name.isEmpty())
            return;
        prepareBlock(context);
        QTextCursor &cursor = m_cursor;
        ComposeDocument::insertPicture(cursor, name, positiveNumber(Attribute(element, "width")),
                                       positiveNumber(Attribute(element, "height")));
        // A picture counts as content, so a link around it does not also show its address.
        m_textAdded = true;
        m_freshListItem = false;
    }

    void appendRule(const Context &context)
    {
        m_pendingBreak = true;
        // The rule belongs to a paragraph, so a break is forced first to keep it from being
        // attached to the text before it.
        prepareBlock(context);
        QTextBlockFormat rule = m_cursor.blockFormat();
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        m_cursor.setBlockFormat(rule);
        // Built from a new format, since a copy of the rule's format would draw the rule again
        // below the next paragraph.
        QTextBlockFormat next;
        next.setAlignment(context.alignment);
        m_cursor.insertBlock(next, context.chars);
        m_pendingBreak = false;
    }

    void appendLink(const GumboNode *node, const Context &parent)
    {
        const QString href = Attribute(node->v.element, "href").trimmed();
        // An anchor without a target is plain content. A link inside a link keeps the outer
        // target.
        if (href.isEmpty() || parent.inLink) {
            walkChildren(node, parent);
            return;
        }
        Context context = parent;
        context.inLink = true;
        // Set after applyStyle has handled the anchor element itself, so the link's colour,
        // underline, weight and slant replace what its attributes asked for.
        context.chars.setAnchor(true);
        context.chars.setAnchorHref(href);
        context.chars.setFontUnderline(true);
        context.chars.setForeground(QColor(0, 0, 255));
        context.chars.setFontWeight(QFont::Normal);
        context.chars.setFontItalic(false);
        // The flag is cleared to find out whether the link itself adds anything, then combined
        // with its earlier value. A link around a remote picture adds nothing and so shows its
        // address.
        const bool before = m_textAdded;
        m_textAdded = false;
        walkChildren(node, context);
        // A link without text shows its target.
        if (!m_textAdded)
            appendRaw(href, context.chars, context);
        m_textAdded = m_textAdded || before;
    }

    void appendList(const GumboNode *node, bool numbered, const Context &parent)
    {
        Context context = parent;
        context.listDepth = parent.listDepth + 1;
        QTextListFormat format;
        static constexpr std::array<QTextListFormat::Style, 3> bullets{
            QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare};
        // Bullets repeat every three levels: depth 1 is a disc, 2 a circle, 3 a square, and 4
        // gives (4 - 1) % 3 = 0, a disc again. Numbered lists above count towards the depth too.
        format.setStyle(numbered ? QTextListFormat::ListDecimal : bullets[(context.listDepth - 1) % 3]);
        format.setIndent(context.listDepth);
        // The list is not created until an item comes, so a UL or OL without items adds no list to
        // the document.
        QTextList *list = nullptr;
        context.list = &list;
        context.listFormat = format;
        m_pendingBreak = true;
        walkChildren(node, context);
        m_pendingBreak = true;
    }

    void appendListItem(const GumboNode *node, const Context &parent)
    {
        if (!parent.list) {
            // An item outside a list is a paragraph.
            m_pendingBreak = true;
            walkChildren(node, parent);
            m_pendingBreak = true;
            return;
        }
        m_pendingBreak = true;
        // The item needs its paragraph at once, even before any content, because a list is made of
        // blocks.
        prepareBlock(parent);
        if (*parent.list)
            (*parent.list)->add(m_cursor.block());
        else
            *parent.list = m_cursor.createList(parent.listFormat);
        m_freshListItem = true;
        Context context = parent;
        // Content after a nested list goes on in a paragraph of its own, not into the list.
        context.list = nullptr;
        walkChildren(node, context);
        m_freshListItem = false;
        m_pendingBreak = true;
    }

    struct TableCell
    {
        const GumboNode *node;
        int columnSpan;
    };

    // Goes down through THEAD, TBODY and TFOOT only, keeping source order. Rows of a table inside
    // a cell are not collected here; that table is met when the cell's content is walked.
    static void collectRows(const GumboNode *node, std::vector<std::vector<TableCell>> &rows)
    {
        const GumboVector &children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            if (child->type != GUMBO_NODE_ELEMENT)
                continue;
            const GumboTag tag = child->v.element.tag;
            if (tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT) {
                collectRows(child, rows);
            } else if (tag == GUMBO_TAG_TR) {
                std::vector<TableCell> row;
                const GumboVector &cells = child->v.element.children;
                for (unsigned c = 0; c < cells.length; ++c) {
                    const auto *cell = static_cast<const GumboNode *>(cells.data[c]);
                    if (cell->type == GUMBO_NODE_ELEMENT
                        && (cell->v.element.tag == GUMBO_TAG_TD || cell->v.element.tag == GUMBO_TAG_TH))
                        row.push_back({cell, std::max(1, positiveNumber(Attribute(cell->v.element, "colspan")))});
                }
                rows.push_back(std::move(row));
            }
        }
    }

    void appendTable(const GumboNode *node, const Context &parent)
    {
        std::vector<std::vector<TableCell>> rows;
        collectRows(node, rows);
        qsizetype columns = 0;
        // The table is as wide as its widest row, counting spans: a row with spans 2 and 1 beside
        // a row with one cell gives three columns. The sum uses qsizetype because a single colspan
        // may be close to the limit of int.
        for (const auto &row : rows) {
            qsizetype width = 0;
            for (const TableCell &cell : row)
                width += cell.columnSpan;
            columns = std::max(columns, width);
        }
        Context context = parent;
        // Items inside a cell must not join a list that surrounds the table.
        context.list = nullptr;
        context.tableDepth = parent.tableDepth + 1;
        // The column limit is tested before the product is formed, so the cell count is worked out
        // from a bounded width. Passing these tests also makes the conversions to int further down
        // fit.
        if (rows.empty() || columns == 0 || context.tableDepth > TRVEHtmlImport::MaxTableNesting
            || columns > TRVEHtmlImport::MaxTableColumns
            || qsizetype(rows.size()) * columns > TRVEHtmlImport::MaxTableCells) {
            // The cells' content as paragraphs, in order.
            for (const auto &row : rows)
                for (const TableCell &cell : row) {
                    m_pendingBreak = true;
                    walkChildren(cell.node, context);
                }
            m_pendingBreak = true;
            return;
        }

        const GumboElement &element = node->v.element;
        QTextTableFormat format;
        format.setBorder(positiveNumber(Attribute(element, "border")));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(positiveNumber(Attribute(element, "cellpadding")));
        format.setCellSpacing(positiveNumber(Attribute(element, "cellspacing")));
        format.setAlignment(alignmentOf(Attribute(element, "align"), Qt::AlignLeft));
        const QString width = Attribute(element, "width").trimmed();
        // "50%" becomes half of the available width, "300" a fixed width of 300. Any other value
        // sets no width.
        if (width.endsWith(u'%'))
            format.setWidth(QTextLength(QTextLength::PercentageLength, positiveNumber(width.chopped(1))));
        else if (const int pixels = positiveNumber(width))
            format.setWidth(QTextLength(QTextLength::FixedLength, pixels));
        if (const QColor colour = colourOf(Attribute(element, "bgcolor")); colour.isValid())
            format.setBackground(colour);

        m_pendingBreak = true;
        prepareBlock(context);
        QTextTable *table = m_cursor.insertTable(int(rows.size()), int(columns), format);
        for (int r = 0; r < int(rows.size()); ++r) {
            int column = 0;
            for (const TableCell &cell : rows[size_t(r)]) {
                // Cells are merged before the cell is fetched, so the content goes into the joined
                // cell.
                if (cell.columnSpan > 1)
                    table->mergeCells(r, column, 1, cell.columnSpan);
                QTextTableCell tableCell = table->cellAt(r, column);
                if (const QColor colour = colourOf(Attribute(cell.node->v.element, "bgcolor")); colour.isValid()) {
                    QTextCharFormat cellFormat = tableCell.format();
                    cellFormat.setBackground(colour);
                    tableCell.setFormat(cellFormat);
                }
                Context cellContext = context;
                applyStyle(tagName(cell.node->v.element), cell.node->v.element, cellContext);
                cellContext.alignment = alignmentOf(Attribute(cell.node->v.element, "align"), Qt::AlignLeft);
                m_cursor = tableCell.firstCursorPosition();
                // A new cell already has an empty paragraph, so no break is due for its first
                // content.
                m_pendingBreak = false;
                walkChildren(cell.node, cellContext);
                // Advances by the span: after a cell spanning two columns at column 0, the next
                // goes to column 2. It stays within the table because no row is wider than the
                // column count.
                column += cell.columnSpan;
            }
        }
        // Steps from the last cell to the paragraph after the table, where the import goes on. For
        // a table inside a cell, that paragraph is still in the outer cell.
        m_cursor = table->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
        m_pendingBreak = false;
    }

    ComposeDocument &m_document;
    const TRVEHtmlImport::PictureSource &m_pictures;
    QTextCursor m_cursor;
    // A new paragraph is due before the next content. prepareBlock clears it when it makes the
    // paragraph.
    bool m_pendingBreak = false;
    // Tells appendLink whether text or a picture was added since it last cleared the flag.
    bool m_textAdded = false;
    // True from the start of a list item until its first content, while its empty paragraph is
    // still to be filled.
    bool m_freshListItem = false;
    // The document's name of each picture address met so far (empty: no picture).
    QHash<QString, QString> m_pictureNames;
};

} // namespace

TRVEHtmlImport::TRVEHtmlImport(ComposeDocument &document, PictureSource pictures)
    : m_document(document), m_pictures(std::move(pictures))
{
}

void TRVEHtmlImport::ImportHtml(const QString &html, const QSet<QString> &inlineNames)
{
    // Sanitising comes before parsing, so the walk meets only what the sanitiser has kept. The
    // buffer is declared before the parse result and so outlives it; Gumbo's tree holds pointers
    // into its input.
    const QByteArray clean = HtmlSanitizer::sanitize(html, inlineNames).html.toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    std::unique_ptr<GumboOutput, std::function<void(GumboOutput *)>> parsed(
        gumbo_parse_with_options(&options, clean.constData(), size_t(clean.size())),
        [options](GumboOutput *output) { gumbo_destroy_output(&options, output); });
    if (!parsed)
        return;
    // The root element is the fallback when no BODY is found among its children.
    const GumboNode *body = parsed->root;
    const GumboVector &children = parsed->root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            body = child;
    }
    ImportRun(m_document, m_pictures).run(body);
}

double TRVEHtmlImport::fontSizeFor(const QString &size, double current)
{
    // At most nine digits are accepted, so the number always fits an int. Anything else leaves the
    // size unchanged.
    static const QRegularExpression form(QStringLiteral("^\\s*([+-]?)([0-9]{1,9})\\s*$"));
    const auto match = form.match(size);
    if (!match.hasMatch())
        return current;
    // More steps than there are sizes end at the smallest or largest anyway.
    const int number = std::min(match.captured(2).toInt(), 99);
    const QString sign = match.captured(1);
    // Without a sign the number is a size from 1 to 7: "5" gives 18 points, while "0" and "8"
    // change nothing.
    if (sign.isEmpty())
        return number >= 1 && number <= 7 ? FontSizes[size_t(number - 1)] : current;
    int step = 0;
    // Finds the first listed size that is not below the current one, or the largest. At 12 points
    // that is index 2, so "+1" gives 14 and "-2" gives 8; at 11 points it is also index 2.
    while (step < 6 && FontSizes[size_t(step)] < current)
        ++step;
    step += sign == QLatin1String("+") ? number : -number;
    // Steps past either end stop there: "+9" gives 36.
    return FontSizes[size_t(std::clamp(step, 0, 6))];
}
