#pragma once

#include "reading/MailPart.h"
#include "shell/Charsets.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TMailDecodePartThread;

// One message file decoded for display: the tree of parts, the texts, the attachments and
// inline images, the header values of the root part, and a log of what was not recognised.
// Forgiving by design: it never rejects a message. Every operation runs on one thread (the
// window's); only `TMailDecodePartThread`s read the parts from elsewhere, and they are
// stopped and joined before the tree changes or goes.
class TMIMEMessage
{
public:
    enum class LoadScope { Whole, HeadersOnly };

    // Bounds that keep any message, however shaped, within memory and stack.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxParts = 10000;
    static constexpr int kMaxHeadersKept = 1000;
    static constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;
    static constexpr int kDecodeTimeLimitMs = 5000;

    TMIMEMessage();
    ~TMIMEMessage();
    TMIMEMessage(const TMIMEMessage &) = delete;
    TMIMEMessage &operator=(const TMIMEMessage &) = delete;

    // Reads and parses a message file (any line ends; the account line first). With
    // HeadersOnly only the root's header block is read, which is what a store needs.
    // False when the file cannot be read; the tree is then empty and the log says why.
    bool LoadFromFile(const QString &path, LoadScope scope = LoadScope::Whole);
    void LoadFromData(const QByteArray &data, LoadScope scope = LoadScope::Whole);

    // The plain text: the root when it is plain text, then every plain text part (also
    // attachments) depth first. Sets `DecodeTimedOut` when any of them was cut short.
    QString GetPlainText();
    // The HTML text: every HTML part that is not an attachment, in order; empty for a
    // multipart/report. Sets `HtmlCharset` and `DecodeTimedOut` like `GetPlainText`.
    QString GetHtmlText();
    // The parts listed as attachments (the root is never one) and the inline images, depth first.
    QList<const TMailPart *> attachments(bool allAttachments = true) const;
    QList<const TMailPart *> inlineImages() const;

    // Asks every background decode to stop, waits for it and frees it.
    void StopDecoding();

    // Fills a read-receipt template: %%TO_NAME_ADDRESS%%, %%DATE_TIME%%, %%LOCAL_DATETIME%%.
    QString ExpandReceiptText(const QString &receiptTemplate) const;

    const TMailPart &root() const { return *m_root; }
    TMailPart &root() { return *m_root; }
    const QStringList &ErrorLog() const { return m_errorLog; }
    bool DecodeTimedOut() const { return m_decodeTimedOut; }
    int HtmlCharset() const { return m_htmlCharset; }
    const QString &AccountName() const { return m_accountName; }
    int DefaultCharset() const { return Charsets::Cp1252; }
    int DisplayCharset() const { return Charsets::Cp1252; }

    // The millisecond tick counter the decode time limit reads; tests put in their own.
    void setTickSource(std::function<quint32()> tick);

private:
    void log(const QString &line);
    void logLimit(const QString &line);
    QString decodeTextOf(const TMailPart &part);
    void collectPlain(const TMailPart &part, QString &text);
    void collectHtml(const TMailPart &part, QString &text);

    std::unique_ptr<TMailPart> m_root;
    QStringList m_errorLog;
    QSet<QString> m_limitsLogged;
    QList<TMailDecodePartThread *> m_threads;
    std::function<quint32()> m_tick;
    QString m_accountName;
    int m_htmlCharset = Charsets::Cp1252;
    int m_partCount = 0;
    bool m_decodeTimedOut = false;

    friend class TMailPart;
};
