#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

// The ways Unix mailbox files keep a "From " line of a message apart from the line that
// starts the next message (RFC 4155):
// - mboxo: such a line is written as ">From "; a reader takes one ">" off ">From ".
// - mboxrd: every line of ">"s followed by "From " gets one more ">"; a reader takes one off.
// - mboxcl2: nothing is quoted; a Content-Length header gives the length of the body.
enum class MboxKind { Detect, Mboxo, Mboxrd, Mboxcl2 };

// Reads the messages of a mailbox file one at a time, never holding more of the file than
// one message and a read buffer, so a mailbox of any size is read in flat memory.
// A message starts at a "From " line at the start of the file, or at a "From " line with a
// time of day in it that follows an empty line; that empty line separates and belongs to
// neither message. Lines may end in LF or CR LF.
class MboxReader
{
public:
    // Messages above this size are passed over (next() reports them as too large).
    static constexpr qint64 MaxMessageSize = qint64(1) << 30;

    // With MboxKind::Detect the kind is decided at the first message: mboxcl2 when its
    // Content-Length header holds and ends it exactly, else mboxo.
    explicit MboxReader(QIODevice &device, MboxKind kind = MboxKind::Detect);

    // True when the file (after any empty lines) begins with a "From " line.
    bool isMailbox();

    // The next message without its "From " line, quoting undone as the kind says.
    // False at the end of the file. *tooLarge is set when the message was passed over.
    bool next(QByteArray *message, bool *tooLarge = nullptr);

    MboxKind kind() const { return m_kind; }
    // Bytes of the file read so far.
    qint64 position() const { return m_consumed; }

    // True when the line (with or without its line end) separates messages.
    static bool isSeparatorLine(QByteArrayView line);

private:
    // The next line with its line end, valid until the next read; empty at the end.
    QByteArrayView readLine();
    // Up to `size` bytes appended to *out; returns how many.
    qint64 readBytes(qint64 size, QByteArray *out);
    // Puts bytes back in front of what is still to be read.
    void unread(QByteArrayView bytes);
    bool fill();
    bool start();
    void readBody(QByteArray *message, QByteArray held, bool *tooLarge);
    bool readByLength(QByteArray *body, qint64 length);
    void append(QByteArray *message, QByteArrayView line, bool *tooLarge) const;

    QIODevice &m_device;
    MboxKind m_kind;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_consumed = 0;
    bool m_eof = false;
    bool m_started = false;
    bool m_mailbox = false;
    bool m_atSeparator = false;     // the next line read is a message's "From " line
};
