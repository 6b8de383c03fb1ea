#pragma once

#include "transport/MailConnection.h"

#include <QHash>

class QIODevice;

struct Pop3ListEntry
{
    int number = 0;
    qint64 size = 0;
};

// A blocking POP3 client (RFC 1939, STLS of RFC 2595) for the worker thread. Message data is
// written to a sink line by line, dot-unstuffed, each line ended with CR LF.
class Pop3Client
{
public:
    explicit Pop3Client(ConnectionSettings settings);

    MailConnection &connection() { return m_connection; }

    // Connects, upgrades to TLS when the settings ask for STARTTLS, and logs in with USER/PASS.
    bool open(const QString &user, const QString &password);
    bool stat(int &count, qint64 &size);
    bool list(QList<Pop3ListEntry> &entries);
    // Message number to unique id.
    bool uidl(QHash<int, QByteArray> &ids);
    // The header of a message; the sink gets at most maxBytes, the rest is read and dropped.
    bool top(int number, QIODevice *sink, qint64 maxBytes);
    bool retrieve(int number, QIODevice *sink);
    bool dele(int number);
    bool quit();
    void close() { m_connection.close(); }

    QString errorText() const { return m_connection.errorText(); }

private:
    bool command(const QByteArray &line, QByteArray *reply = nullptr);
    bool readStatus(QByteArray *reply);
    bool readMultiLine(QIODevice *sink, qint64 maxBytes);
    bool readListing(QList<QByteArray> &lines);

    ConnectionSettings m_settings;
    MailConnection m_connection;
};

// True when text can go into a one-line protocol command without changing it.
bool isSafeCommandArgument(const QByteArray &text);
