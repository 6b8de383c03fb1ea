#include "compose/TextLinks.h"

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isMailChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'@';
}

bool isWebChar(QChar c, bool ampersand)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'#' || c == u'-' || c == u'.' || c == u'/' || c == u'='
           || c == u'?' || c == u'_' || (ampersand && c == u'&');
}

// The end of a web address that starts after its prefix at `from`, without a final full
// stop.
qsizetype webEnd(const QString &line, qsizetype from, bool ampersand)
{
    qsizetype end = from;
    while (end < line.size() && isWebChar(line.at(end), ampersand))
        ++end;
    if (end > from && line.at(end - 1) == u'.')
        --end;
    return end;
}

struct Token
{
    qsizetype length = 1;
    qsizetype linkLength = 0;
    bool link = false;
    TextLink::Kind kind = TextLink::Kind::Mail;
};

// A mail token runs over the characters of an address and takes the first character
// after them along.
Token mailToken(const QString &line, qsizetype at)
{
    qsizetype end = at;
    while (end < line.size() && isMailChar(line.at(end)))
        ++end;
    const bool stoppedInside = end < line.size();
    const qsizetype length = end - at + (stoppedInside ? 1 : 0);
    const QStringView word = QStringView(line).mid(at, end - at);
    const qsizetype atSign = word.indexOf(u'@');
    // An "@" that ends the line does not make an address.
    const bool link = atSign >= 0 && at + atSign != line.size() - 1;
    // The character that ended the token and a full stop ending a sentence are not part
    // of the address that a click opens.
    qsizetype linkLength = end - at;
    if (linkLength > 0 && word.endsWith(u'.'))
        --linkLength;
    return Token{length, linkLength, link, TextLink::Kind::Mail};
}

Token webToken(const QString &line, qsizetype at, qsizetype prefix, bool ampersand, TextLink::Kind kind)
{
    const qsizetype end = webEnd(line, at + prefix, ampersand);
    return Token{end - at, end - at, true, kind};
}

Token nextToken(const QString &line, qsizetype at, bool mailLine)
{
    const QChar c = line.at(at);
    if (c == u'\r' || c == u'\n')
        return Token{};
    if (c.unicode() >= 1 && c.unicode() <= 32) {
        qsizetype end = at + 1;
        while (end < line.size() && line.at(end).unicode() >= 1 && line.at(end).unicode() <= 32
               && line.at(end) != u'\r' && line.at(end) != u'\n')
            ++end;
        return Token{end - at, 0, false};
    }
    if (c == u'@')
        return mailToken(line, at);
    if (!isAsciiLetter(c) && c != u'_')
        return Token{};
    if (mailLine)
        return mailToken(line, at);
    const QStringView rest = QStringView(line).mid(at);
    if (rest.startsWith(u"www.", Qt::CaseInsensitive))
        return webToken(line, at, 4, false, TextLink::Kind::Www);
    if (rest.startsWith(u"http://", Qt::CaseInsensitive))
        return webToken(line, at, 7, true, TextLink::Kind::Http);
    if (rest.startsWith(u"https://", Qt::CaseInsensitive))
        return webToken(line, at, 8, true, TextLink::Kind::Http);
    if (rest.startsWith(u"ftp://", Qt::CaseInsensitive))
        return webToken(line, at, 6, true, TextLink::Kind::Ftp);
    return Token{};
}

} // namespace

QList<TextLink> findTextLinks(const QString &line)
{
    QList<TextLink> links;
    const bool mailLine = line.indexOf(u'@') >= 1;
    qsizetype at = 0;
    while (at < line.size()) {
        const Token token = nextToken(line, at, mailLine);
        if (token.link)
            links.append(TextLink{token.kind, at, token.linkLength});
        at += qMax<qsizetype>(token.length, 1);
    }
    return links;
}

const TextLink *textLinkAt(const QList<TextLink> &links, qsizetype column)
{
    for (const TextLink &link : links)
        if (column >= link.start && column < link.start + link.length)
            return &link;
    return nullptr;
}
