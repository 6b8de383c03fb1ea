#pragma once

#include <QList>
#include <QString>

// A link in one line of a plain-text message: a mail address, a "www." address or an
// http, https or ftp address.
struct TextLink
{
    enum class Kind { Mail, Www, Http, Ftp };
    Kind kind = Kind::Mail;
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const TextLink &) const = default;
};

// The links of a line as the plain composer marks them. A line that holds "@" at its
// second position or later is scanned for mail addresses only; a full stop that ends a
// web address is not part of it.
QList<TextLink> findTextLinks(const QString &line);

// The link at `column` of the line, if there is one.
const TextLink *textLinkAt(const QList<TextLink> &links, qsizetype column);
