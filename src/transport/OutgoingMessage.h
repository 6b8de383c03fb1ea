#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The recipients of a list, each as written (see ParseAddressList): a comma inside a quoted
// display name, a comment or angle brackets does not split; a group gives its members, and
// empty pieces and pieces of comments alone are dropped.
QStringList splitRecipientList(const QString &list);
// The mailbox of one recipient: the text between "<" and ">" when it has them (a quoted
// name may hold either), else the trimmed text.
QString recipientAddress(const QString &recipient);
// The header block without any field of that name (compared without regard to case), each
// taken away whole with its continuation lines.
QByteArray removeHeaderField(const QByteArray &header, const QByteArray &name);
// The unfolded values of every field of that name, in order.
QStringList headerFieldValues(const QByteArray &header, const QByteArray &name);

// A queued message file as the sending pass needs it: the header as it goes out (without
// X-BCC), where the body starts, and the recipients of the three deliveries.
struct OutgoingMessage
{
    QByteArray head; // header block up to and including the empty line, X-BCC removed
    qint64 bodyOffset = 0;
    qint64 fileSize = 0;
    QString from;
    QStringList to;
    QStringList cc;
    QStringList bcc;

    // False with error set when the file cannot be read or its header never ends.
    static bool load(const QString &path, OutgoingMessage &message, QString &error);
};
