#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TMIMEMessage;

// A message as the rule engine sees it: the values its conditions and actions read.
struct RuleMessage
{
    QByteArray raw;             // the message text as stored (or the header block alone)
    QString from;               // decoded From
    QStringList to;             // decoded To entries, one per recipient
    QString replyTo;
    QString subject;
    int priority = 3;           // X-Priority; 3 when absent or not a number
    int attachmentCount = 0;    // direct sub-parts of the top part that are not text, multipart or message
    QString plainText;
    QString htmlText;
    qint64 size = 0;            // set by the caller: the file's size or the size the server reported

    // Header values the automatic Reply reads to keep out of loops.
    QString autoSubmitted;
    QString precedence;
    bool hasListId = false;
    bool hasReturnPath = false;
    QString returnPath;         // the address inside Return-Path, empty for "<>"

    // Parses a whole message; with headerOnly the body is left out (the header pass).
    static RuleMessage parse(const QByteArray &raw, qint64 size, bool headerOnly = false);
    // The same of a message the decoder has already loaded from raw (the header alone when
    // it loaded only the header block).
    static RuleMessage of(TMIMEMessage &message, const QByteArray &raw, qint64 size, bool headerOnly);
};
