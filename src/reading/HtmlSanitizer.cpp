#include "reading/HtmlSanitizer.h"

#include <QRegularExpression>

#include <gumbo.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Elements written back (with the attributes below); every other HTML element is either
// dropped with its content or replaced by its content.
const QSet<QByteArray> &keptElements()
{
    static const QSet<QByteArray> names{
        "a", "abbr", "acronym", "address", "b", "big", "blockquote", "br", "caption", "center", "cite",
        "code", "col", "colgroup", "dd", "del", "dfn", "div", "dl", "dt", "em", "font", "h1", "h2", "h3",
        "h4", "h5", "h6", "hr", "i", "img", "ins", "kbd", "li", "ol", "p", "pre", "q", "s", "samp", "small",
        "span", "strike", "strong", "sub", "sup", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "tt",
        "u", "ul", "var"};
    return names;
}

// Elements whose content is code, a separate document or a form control's state: shown as
// text it would only confuse, so it goes with the element.
const QSet<QByteArray> &droppedWithContent()
{
    static const QSet<QByteArray> names{
        "script", "style", "head", "title", "meta", "link", "base", "iframe", "frame", "frameset", "noframes",
        "object", "embed", "applet", "param", "noscript", "template", "svg", "math", "textarea", "select",
        "option", "optgroup", "button", "input", "audio", "video", "source", "track", "canvas", "map", "area",
        "xmp", "plaintext", "noembed", "dialog", "picture", "portal", "slot"};
    return names;
}

const QSet<QByteArray> &voidElements()
{
    static const QSet<QByteArray> names{"br", "hr", "img", "col"};
    return names;
}

enum class SanitizerAttributeKind { Text, Size, Colour, Link, Picture, Style };

struct SanitizerAttributeRule
{
    const char *name;
    SanitizerAttributeKind kind;
};

// Attributes kept on any kept element.
const SanitizerAttributeRule kCommonAttributes[] = {
    {"align", SanitizerAttributeKind::Text}, {"valign", SanitizerAttributeKind::Text}, {"dir", SanitizerAttributeKind::Text},
    {"lang", SanitizerAttributeKind::Text},  {"title", SanitizerAttributeKind::Text},  {"style", SanitizerAttributeKind::Style},
};

// Attributes kept on particular elements.
struct SanitizerElementAttributes
{
    const char *element;
    SanitizerAttributeRule attribute;
};
const SanitizerElementAttributes kSanitizerElementAttributes[] = {
    {"a", {"href", SanitizerAttributeKind::Link}},
    {"a", {"name", SanitizerAttributeKind::Text}},
    {"img", {"src", SanitizerAttributeKind::Picture}},
    {"img", {"alt", SanitizerAttributeKind::Text}},
    {"img", {"width", SanitizerAttributeKind::Size}},
    {"img", {"height", SanitizerAttributeKind::Size}},
    {"font", {"color", SanitizerAttributeKind::Colour}},
    {"font", {"face", SanitizerAttributeKind::Text}},
    {"font", {"size", SanitizerAttributeKind::Text}},
    {"table", {"border", SanitizerAttributeKind::Size}},
    {"table", {"cellpadding", SanitizerAttributeKind::Size}},
    {"table", {"cellspacing", SanitizerAttributeKind::Size}},
    {"table", {"width", SanitizerAttributeKind::Size}},
    {"table", {"height", SanitizerAttributeKind::Size}},
    {"table", {"bgcolor", SanitizerAttributeKind::Colour}},
    {"tr", {"bgcolor", SanitizerAttributeKind::Colour}},
    {"td", {"bgcolor", SanitizerAttributeKind::Colour}},
    {"td", {"width", SanitizerAttributeKind::Size}},
    {"td", {"height", SanitizerAttributeKind::Size}},
    {"td", {"colspan", SanitizerAttributeKind::Size}},
    {"td", {"rowspan", SanitizerAttributeKind::Size}},
    {"td", {"nowrap", SanitizerAttributeKind::Text}},
    {"th", {"bgcolor", SanitizerAttributeKind::Colour}},
    {"th", {"width", SanitizerAttributeKind::Size}},
    {"th", {"height", SanitizerAttributeKind::Size}},
    {"th", {"colspan", SanitizerAttributeKind::Size}},
    {"th", {"rowspan", SanitizerAttributeKind::Size}},
    {"th", {"nowrap", SanitizerAttributeKind::Text}},
    {"col", {"width", SanitizerAttributeKind::Size}},
    {"col", {"span", SanitizerAttributeKind::Size}},
    {"colgroup", {"span", SanitizerAttributeKind::Size}},
    {"hr", {"width", SanitizerAttributeKind::Size}},
    {"hr", {"size", SanitizerAttributeKind::Size}},
    {"ol", {"start", SanitizerAttributeKind::Size}},
    {"ol", {"type", SanitizerAttributeKind::Text}},
    {"ul", {"type", SanitizerAttributeKind::Text}},
    {"li", {"value", SanitizerAttributeKind::Size}},
    {"body", {"bgcolor", SanitizerAttributeKind::Colour}},
    {"body", {"text", SanitizerAttributeKind::Colour}},
    {"body", {"link", SanitizerAttributeKind::Colour}},
};

bool findSanitizerAttributeRule(const QByteArray &element, const QByteArray &attribute, SanitizerAttributeKind &kind)
{
    for (const SanitizerAttributeRule &rule : kCommonAttributes) {
        if (attribute == rule.name) {
            kind = rule.kind;
            return true;
        }
    }
    for (const SanitizerElementAttributes &entry : kSanitizerElementAttributes) {
        if (element == entry.element && attribute == entry.attribute.name) {
            kind = entry.attribute.kind;
            return true;
        }
    }
    return false;
}

// Inline style properties that only format text, boxes and tables.
const QSet<QString> &keptStyleProperties()
{
    static const QSet<QString> names{
        QStringLiteral("color"), QStringLiteral("background-color"), QStringLiteral("font-family"),
        QStringLiteral("font-size"), QStringLiteral("font-style"), QStringLiteral("font-weight"),
        QStringLiteral("font-variant"), QStringLiteral("text-decoration"), QStringLiteral("text-align"),
        QStringLiteral("text-indent"), QStringLiteral("text-transform"), QStringLiteral("vertical-align"),
        QStringLiteral("white-space"), QStringLiteral("line-height"), QStringLiteral("list-style-type"),
        QStringLiteral("margin"), QStringLiteral("margin-top"), QStringLiteral("margin-bottom"),
        QStringLiteral("margin-left"), QStringLiteral("margin-right"), QStringLiteral("padding"),
        QStringLiteral("padding-top"), QStringLiteral("padding-bottom"), QStringLiteral("padding-left"),
        QStringLiteral("padding-right"), QStringLiteral("border-width"), QStringLiteral("border-style"),
        QStringLiteral("border-color"), QStringLiteral("border-collapse")};
    return names;
}

// Letters, digits, blanks, quotes around font names, and the punctuation of lengths and
// colours; parentheses only inside a colour function. No backslash (CSS escapes could spell
// "url"), no slash (comments), no "@", ";", "<" or ">".
bool isPlainStyleValue(const QString &property, const QString &value)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9 #%.,'\"!+-]*$"));
    static const QRegularExpression colourFunction(
        QStringLiteral("^(rgb|rgba|hsl|hsla)\\([0-9 ,.%]*\\)$"));
    static const QRegularExpression number(QStringLiteral("[0-9]+(\\.[0-9]+)?"));
    if (value.isEmpty() || value.size() > 200)
        return false;
    if (value.contains(u'(')) {
        if (!colourFunction.match(value).hasMatch())
            return false;
    } else if (!plain.match(value).hasMatch()) {
        return false;
    }
    // Fonts and boxes of absurd sizes would make the layout take minutes.
    const double largest = property == QLatin1String("font-size") ? 96 : 1000;
    static const QRegularExpression hexColour(QStringLiteral("#[0-9a-f]+"));
    const QString measures = QString(value).remove(hexColour);
    for (auto it = number.globalMatch(measures); it.hasNext();) {
        if (it.next().captured(0).toDouble() > largest)
            return false;
    }
    return true;
}

class SanitizeRun
{
public:
    SanitizeRun(const QSet<QString> &inlineNames, SanitizedHtml &out) : m_inlineNames(inlineNames), m_out(out) {}

    void writeDocument(const GumboNode *root);

private:
    struct WalkFrame
    {
        const GumboNode *node;
        unsigned next = 0;      // next child to visit
        QByteArray closingTag;  // empty when the element was not written
        bool counted = false;   // counts towards the nesting of written elements
    };

    void openElement(WalkFrame &frame);
    void writeText(const GumboNode *node);
    QString keptAttributes(const QByteArray &tag, const GumboElement &element);
    QString checkedValue(const QByteArray &tag, SanitizerAttributeKind kind, const QString &value);
    QString checkedStyle(const QString &style);
    QString checkedPicture(const QString &src);
    void note(QStringList &list, const QString &entry) const;

    const QSet<QString> &m_inlineNames;
    SanitizedHtml &m_out;
    QString m_html;
    int m_nesting = 0;
};

QString sanitizedText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c; break;
        }
    }
    return out;
}

QString gumboText(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray gumboTagName(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QByteArray(gumbo_normalized_tagname(element.tag));
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    return QByteArray(original.data, static_cast<qsizetype>(original.length)).toLower();
}

void SanitizeRun::writeDocument(const GumboNode *root)
{
    m_html = QStringLiteral("<html><body");
    const GumboNode *body = nullptr;
    if (root->type == GUMBO_NODE_ELEMENT) {
        const GumboVector &children = root->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
                body = child;
        }
    }
    if (body)
        m_html += keptAttributes("body", body->v.element);
    m_html += u'>';

    // Walked with an explicit stack: mail can nest elements far deeper than a thread's stack.
    std::vector<WalkFrame> stack;
    stack.push_back(WalkFrame{root});
    while (!stack.empty()) {
        WalkFrame &frame = stack.back();
        const GumboNode *node = frame.node;
        const bool isElement = node->type == GUMBO_NODE_ELEMENT;
        const GumboVector *children = isElement ? &node->v.element.children : nullptr;
        if (!children || frame.next >= children->length) {
            m_html += QString::fromLatin1(frame.closingTag);
            if (frame.counted)
                --m_nesting;
            stack.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children->data[frame.next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            writeText(child);
            break;
        case GUMBO_NODE_ELEMENT: {
            WalkFrame next{child};
            openElement(next);
            if (!next.closingTag.isNull() || child->v.element.children.length > 0)
                stack.push_back(std::move(next));
            break;
        }
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_TEMPLATE:
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
    m_html += QLatin1String("</body></html>");
    m_out.html = m_html;
}

// Writes the element's start tag when it is kept; sets the frame up so that its children
// are visited (kept or unwrapped) or skipped (dropped with content).
void SanitizeRun::openElement(WalkFrame &frame)
{
    const GumboElement &element = frame.node->v.element;
    const QByteArray tag = gumboTagName(element);
    const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
    if (!html || droppedWithContent().contains(tag)) {
        // The parser adds a head to every document: only what the mail wrote counts.
        if (!(frame.node->parse_flags & GUMBO_INSERTION_BY_PARSER))
            ++m_out.removedCount;
        frame.next = element.children.length;
        frame.closingTag = QByteArray();
        return;
    }
    // The document's own frame (html, body) and unknown or unlisted elements give way to
    // their content.
    if (tag == "html" || tag == "body")
        return;
    if (!keptElements().contains(tag) || m_nesting >= HtmlSanitizer::kMaxNesting) {
        ++m_out.removedCount;
        return;
    }
    if (tag == "img") {
        const QString attributes = keptAttributes(tag, element);
        if (!attributes.contains(QLatin1String(" src=\""))) {
            frame.next = element.children.length;
            return;
        }
        m_html += QLatin1String("<img") + attributes + u'>';
        return;
    }
    m_html += u'<' + QString::fromLatin1(tag) + keptAttributes(tag, element) + u'>';
    if (voidElements().contains(tag)) {
        frame.next = element.children.length;
        return;
    }
    frame.closingTag = "</" + tag + '>';
    frame.counted = true;
    ++m_nesting;
}

void SanitizeRun::writeText(const GumboNode *node)
{
    m_html += sanitizedText(gumboText(node->v.text.text));
}

QString SanitizeRun::keptAttributes(const QByteArray &tag, const GumboElement &element)
{
    QString out;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
        const QByteArray name = QByteArray(attribute->name).toLower();
        SanitizerAttributeKind kind;
        if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE || !findSanitizerAttributeRule(tag, name, kind)) {
            ++m_out.removedCount;
            continue;
        }
        const QString value = checkedValue(tag, kind, gumboText(attribute->value));
        if (value.isNull()) {
            ++m_out.removedCount;
            continue;
        }
        out += u' ' + QString::fromLatin1(name) + QLatin1String("=\"") + sanitizedText(value) + u'"';
    }
    return out;
}

// The value to write, or a null string when the attribute goes.
QString SanitizeRun::checkedValue(const QByteArray &tag, SanitizerAttributeKind kind, const QString &value)
{
    switch (kind) {
    case SanitizerAttributeKind::Text:
        return value;
    case SanitizerAttributeKind::Size: {
        static const QRegularExpression size(QStringLiteral("^\\s*([0-9]{1,6})(%?)\\s*$"));
        const auto match = size.match(value);
        if (!match.hasMatch())
            return {};
        const int number = match.captured(1).toInt();
        if (number > (match.capturedLength(2) ? 100 : HtmlSanitizer::kMaxPixelSize))
            return {};
        return match.captured(1) + match.captured(2);
    }
    case SanitizerAttributeKind::Colour: {
        static const QRegularExpression colour(QStringLiteral("^\\s*(#?[0-9A-Za-z]{1,20})\\s*$"));
        const auto match = colour.match(value);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    case SanitizerAttributeKind::Link: {
        const QString trimmed = value.trimmed();
        if (trimmed.startsWith(u'#') && tag == "a")
            return trimmed;
        return HtmlSanitizer::isOpenableLink(trimmed) ? trimmed : QString();
    }
    case SanitizerAttributeKind::Picture:
        return checkedPicture(value);
    case SanitizerAttributeKind::Style:
        return checkedStyle(value);
    }
    return {};
}

QString SanitizeRun::checkedPicture(const QString &src)
{
    const QString trimmed = src.trimmed();
    const QString scheme = HtmlSanitizer::urlScheme(trimmed);
    if (scheme == QLatin1String("cid")) {
        note(m_out.inlineImages, trimmed);
        return trimmed;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        note(m_out.remoteImages, trimmed);
        return trimmed;
    }
    if (scheme.isEmpty() && !trimmed.isEmpty() && m_inlineNames.contains(trimmed)) {
        note(m_out.inlineImages, trimmed);
        return trimmed;
    }
    return {};
}

QString SanitizeRun::checkedStyle(const QString &style)
{
    QStringList kept;
    for (const QString &declaration : style.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QString property = declaration.first(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed().toLower();
        if (!keptStyleProperties().contains(property) || !isPlainStyleValue(property, value)) {
            ++m_out.removedCount;
            continue;
        }
        kept += property + QLatin1String(": ") + value;
    }
    return kept.isEmpty() ? QString() : kept.join(QLatin1String("; "));
}

void SanitizeRun::note(QStringList &list, const QString &entry) const
{
    if (!list.contains(entry))
        list += entry;
}

// Elements that need no end tag, or whose next sibling ends them: they add no nesting.
bool addsNoNesting(const QByteArray &name)
{
    static const QSet<QByteArray> names{"br", "hr", "img", "col", "input", "meta", "link", "base", "area", "param",
                                        "source", "track", "wbr", "embed", "p", "li", "td", "th", "tr", "dt", "dd",
                                        "option", "optgroup", "thead", "tbody", "tfoot", "colgroup"};
    return names.contains(name);
}

// Where to cut the markup so that the parser's work stays bounded: at the start tag after
// `maxTags` of them, or at the one that would open more than `maxDepth` elements (counted
// from start and end tags, without parsing); the size when neither happens.
qsizetype boundedMarkupEnd(const QByteArray &html, int maxTags, int maxDepth)
{
    int tags = 0;
    int depth = 0;
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    for (qsizetype i = html.indexOf('<'); i >= 0 && i + 1 < html.size(); i = html.indexOf('<', i + 1)) {
        const bool closing = html.at(i + 1) == '/';
        qsizetype end = i + (closing ? 2 : 1);
        const qsizetype start = end;
        while (end < html.size() && isNameChar(html.at(end)))
            ++end;
        if (end == start || !((html.at(start) >= 'a' && html.at(start) <= 'z') || (html.at(start) >= 'A' && html.at(start) <= 'Z')))
            continue;
        const QByteArray name = html.mid(start, end - start).toLower();
        if (addsNoNesting(name))
            continue;
        if (closing) {
            depth = std::max(0, depth - 1);
            continue;
        }
        if (++tags > maxTags || ++depth > maxDepth)
            return i;
    }
    return html.size();
}

} // namespace

SanitizedHtml HtmlSanitizer::sanitize(const QString &html, const QSet<QString> &inlineNames)
{
    SanitizedHtml out;
    QByteArray utf8 = html.toUtf8();
    if (utf8.size() > kMaxInputBytes) {
        utf8.truncate(kMaxInputBytes);
        ++out.removedCount;
    }
    // The parser's time grows with the number of tags times their nesting depth; what lies
    // beyond the limits is left out, so that no mail holds the window for more than a moment.
    const qsizetype cut = boundedMarkupEnd(utf8, kMaxStartTags, kMaxParsedDepth);
    if (cut < utf8.size()) {
        utf8.truncate(cut);
        ++out.removedCount;
    }
    GumboOptions options = kGumboDefaultOptions;
    // Each recorded parse error keeps a copy of the open-element stack: unlimited, broken
    // markup would take memory by the square of its nesting.
    options.max_errors = 0;
    std::unique_ptr<GumboOutput, std::function<void(GumboOutput *)>> parsed(
        gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size())),
        [options](GumboOutput *output) { gumbo_destroy_output(&options, output); });
    if (!parsed) {
        out.html = QStringLiteral("<html><body></body></html>");
        return out;
    }
    SanitizeRun(inlineNames, out).writeDocument(parsed->root);
    return out;
}

QString HtmlSanitizer::urlScheme(const QString &url)
{
    // Browsers ignore tabs and line breaks anywhere in a URL and blanks around it, so
    // "jav&#9;ascript:" is a javascript link: the scheme is read the same way.
    QString compact;
    for (const QChar c : url) {
        if (c.unicode() > 0x20 && c.unicode() != 0x7f)
            compact += c;
    }
    const qsizetype colon = compact.indexOf(u':');
    if (colon <= 0)
        return {};
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    const QString candidate = compact.first(colon);
    return scheme.match(candidate).hasMatch() ? candidate.toLower() : QString();
}

bool HtmlSanitizer::isOpenableLink(const QString &url)
{
    const QString scheme = urlScheme(url);
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}
