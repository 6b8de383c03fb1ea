#include "compose/MailAddress.h"

#include "mailformat/AddressList.h"
#include "mailformat/EncodedWords.h"
#include "shell/KorvoError.h"

#include <QUrl>

#include <cctype>

namespace {

bool atomChar(QChar c)
{
    if (c.unicode() > 126 || c.unicode() <= 32)
        return false;
    return c.isLetterOrNumber() || QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c);
}

bool dotAtom(QStringView text)
{
    if (text.isEmpty() || text.startsWith(u'.') || text.endsWith(u'.') || text.contains(u".."))
        return false;
    for (QChar c : text) {
        if (c != u'.' && !atomChar(c))
            return false;
    }
    return true;
}

std::optional<QByteArray> localPart(const QString &local)
{
    if (dotAtom(local))
        return local.toLatin1();
    // A quoted local part ("john smith"@example.org) is kept as it was typed when it is
    // one well-formed quoted string of printable ASCII.
    if (local.size() < 2 || !local.startsWith(u'"') || !local.endsWith(u'"'))
        return std::nullopt;
    for (qsizetype i = 1; i + 1 < local.size(); ++i) {
        const QChar c = local.at(i);
        if (c.unicode() < 32 || c.unicode() > 126)
            return std::nullopt;
        if (c == u'\\') {
            if (++i + 1 >= local.size())
                return std::nullopt;
        } else if (c == u'"') {
            return std::nullopt;
        }
    }
    return local.toLatin1();
}

std::optional<QByteArray> Domain(const QString &domain)
{
    if (domain.startsWith(u'[') && domain.endsWith(u']')) {
        for (QChar c : QStringView(domain).mid(1, domain.size() - 2)) {
            if (c.unicode() <= 32 || c.unicode() > 126 || c == u'[' || c == u']' || c == u'\\')
                return std::nullopt;
        }
        return domain.toLatin1();
    }
    const QByteArray ace = QUrl::toAce(domain);
    if (ace.isEmpty())
        return std::nullopt;
    for (const QByteArray &label : ace.split('.')) {
        if (label.isEmpty() || label.startsWith('-') || label.endsWith('-'))
            return std::nullopt;
        for (char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return std::nullopt;
        }
    }
    return ace;
}

// The longest address SMTP carries (RFC 5321, 4.5.3.1); longer ones could not be folded
// into a header line either.
constexpr qsizetype LongestAddress = 254;
constexpr qsizetype LongestLocalPart = 64;

std::optional<QByteArray> addressSpec(const QString &text)
{
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 1 || at == text.size() - 1 || at > LongestLocalPart)
        return std::nullopt;
    const auto local = localPart(text.left(at));
    const auto domain = Domain(text.mid(at + 1));
    if (!local || !domain || local->size() + 1 + domain->size() > LongestAddress)
        return std::nullopt;
    return *local + '@' + *domain;
}

// A phrase with its quoting taken off: `"Smith, \"JJ\""` gives `Smith, "JJ"`.
QString Unquoted(QStringView phrase)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < phrase.size(); ++i) {
        const QChar c = phrase.at(i);
        if (c == u'"')
            quoted = !quoted;
        else if (c == u'\\' && quoted && i + 1 < phrase.size())
            out += phrase.at(++i);
        else
            out += c;
    }
    return out.trimmed();
}

} // namespace

std::optional<MailAddress> MailAddress::Parse(const QString &entry)
{
    const QString text = entry.trimmed();
    if (text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0)))
        return std::nullopt;

    MailAddress result;
    QString address;
    const qsizetype open = IndexOutsideQuotes(text, u'<');
    if (open >= 0) {
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0 || !text.mid(close + 1).trimmed().isEmpty())
            return std::nullopt;
        address = text.mid(open + 1, close - open - 1).trimmed();
        result.name = Unquoted(QStringView(text).left(open));
    } else {
        // `a@b (Name)`: the comment holds the name.
        const qsizetype comment = IndexOutsideQuotes(text, u'(');
        address = text;
        if (comment >= 0) {
            const qsizetype end = text.lastIndexOf(u')');
            if (end < comment || !text.mid(end + 1).trimmed().isEmpty())
                return std::nullopt;
            result.name = text.mid(comment + 1, end - comment - 1).trimmed();
            address = text.left(comment).trimmed();
        }
    }
    const auto parsed = addressSpec(address);
    if (!parsed)
        return std::nullopt;
    result.address = *parsed;
    return result;
}

QByteArray MailAddress::HeaderText(const QByteArray &preferredCharset) const
{
    const QString display = MimeCodecs::SingleLine(name).trimmed();
    if (display.isEmpty())
        return address;
    if (MimeCodecs::needsEncodedWords(display))
        return MimeCodecs::encodedWords(display, preferredCharset, 0, true) + " <" + address + '>';
    QByteArray quoted = "\"";
    for (QChar c : display) {
        if (c == u'"' || c == u'\\')
            quoted += '\\';
        quoted += char(c.unicode());
    }
    return quoted + "\"<" + address + '>';
}

QByteArray addressListText(const QStringList &entries, const QByteArray &preferredCharset)
{
    QByteArrayList written;
    for (const QString &entry : entries) {
        const auto parsed = MailAddress::Parse(entry);
        if (!parsed)
            throw KorvoError(QStringLiteral("\"%1\" is not a valid address").arg(entry));
        written << parsed->HeaderText(preferredCharset);
    }
    return written.join(" , ");
}
