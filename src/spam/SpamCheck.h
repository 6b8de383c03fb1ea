#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Values of the setting SPAM/Action.
namespace SpamAction {
inline constexpr int Keep = 0;
inline constexpr int MoveToQuarantine = 1;
inline constexpr int Delete = 2;
} // namespace SpamAction

// The sender address list of a raw header: the IPv4 address of every "Received: from" line
// (from its first "(" or "[" that opens a dotted address), in header order, each followed
// by ","; loopback addresses (127...) are left out.
QString senderAddressList(const QByteArray &rawHeader);

// The manual "Spam check" of a folder: the message files in list order, at most the first
// ManualSpamCheckLimit of them, checked whole with hits. Returns the list indexes judged
// spam with the ids of the filters that fired. Unreadable files count as not spam.
inline constexpr int ManualSpamCheckLimit = 501;
struct FolderSpamVerdict
{
    int index = 0;
    QList<int> hits;
};
QList<FolderSpamVerdict> spamCheckFiles(const QStringList &files, const QStringList &acceptedAddresses,
                                        const QString &libraryPath);
