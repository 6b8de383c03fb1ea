#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

// A server that replays a conversation, one connection after the other, on its own thread:
//   "S: text"      the server sends text and CR LF
//   "C: text"      the client must send exactly this line ("C: text*" only its start)
//   "X: close"     the server drops the connection
//   "X: stall"     the server stops answering until the client goes away; a line the client
//                  sends meanwhile is a failure
//   "X: accept"    the connection ends and the next one is taken
//   "X: longline N" the server sends a line of N bytes (and CR LF)
//   "X: raw text"  the server sends text without a line end
//   "X: drip MS text" the server sends text and CR LF one byte at a time, MS milliseconds apart,
//                  until the client goes away
//   "X: body N"    the client must send N more bytes, kept whole as one entry of received()
// Anything unexpected ends the conversation and is kept in failures().
class ScriptedServer : public QThread
{
public:
    explicit ScriptedServer(QStringList script);
    ~ScriptedServer() override;

    quint16 port() const { return m_port; }
    // Waits for the conversation to end; true when every line was played.
    bool finish(int timeoutMs = 10000);
    QStringList failures() const;
    // Lines the client sent, in order.
    QStringList received() const;

protected:
    void run() override;

private:
    void addFailure(const QString &text);

    QStringList m_script;
    quint16 m_port = 0;
    QSemaphore m_listening;
    mutable QMutex m_mutex;
    QStringList m_failures;
    QStringList m_received;
    bool m_completed = false;
};
