#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// What the HTTPMail service tells about its folders and messages, read from its WebDAV
// multistatus answers. Properties are matched by namespace and local name, whatever prefix
// the server chose.

// A message in a folder list (TRemoteMail).
struct HttpMailMessage
{
    qint64 size = 0;
    QString subject;
    QString from;
    QString to;
    QDateTime date;
    QString href;
    bool unread = false;
};

// A folder of the account (TRemoteFolder).
struct HttpMailFolder
{
    int unreadCount = 0;
    int visibleCount = 0;
    // The display name, else the special name.
    QString name;
    QString href;
    // "inbox", "deleteditems", ... or empty.
    QString special;
    QList<HttpMailMessage> messages;
};

struct HttpMailLoginInfo
{
    QString sendUrl;
    QString folderRoot;
};

// Each returns false with error set when the answer is not well-formed XML, so that an answer
// cut short never reads as an empty account.
bool parseHttpMailLogin(const QByteArray &xml, HttpMailLoginInfo &info, QString &error);
bool parseHttpMailFolders(const QByteArray &xml, QList<HttpMailFolder> &folders, QString &error);
bool parseHttpMailMessages(const QByteArray &xml, const QDateTime &now, QList<HttpMailMessage> &messages,
                           QString &error);

// An m:date value ("2003-05-20T10:30:00"): the day, at midnight without a time; a time of day
// that cannot be is passed over; now when the text holds no valid day.
QDateTime parseHttpMailDate(const QString &text, const QDateTime &now);
