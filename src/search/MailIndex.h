#pragma once

#include "search/BodyText.h"
#include "store/StoreDatabase.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>

// One message's text as the index keeps it.
struct MailIndexEntry
{
    qint64 id = 0;        // the Mails ID
    QString fileKey;      // fileKey() of its message file name
    QString sender;       // name and address
    QString recipients;
    QString subject;
    QString body;         // the first text part, decoded, without the quote stop
};

// The full-text index: an SQLite FTS5 table of message texts, in its own database file
// beside the mail database. It only ever speeds a search up: it can be deleted or rebuilt
// from the message files at any time, and a search checks every candidate it gives.
// Each thread reaches it through its own connection.
class MailIndex
{
public:
    // Lines of a body the index keeps; a search that reads more lines does not use it.
    static constexpr int BodyLines = IndexedBodyLines;
    // Texts shorter than this (in characters) cannot be looked up (the index is of
    // three-character pieces).
    static constexpr int ShortestLookup = 3;

    explicit MailIndex(const QString &mailPath);
    static QString fileNameIn(const QString &mailPath);
    QString filePath() const;
    // Points the index at the index file of another mail folder (after the mail database was
    // switched); the next open() opens or makes it there. Searches still running finish on
    // the old file.
    void moveTo(const QString &mailPath);

    // Opens the index on the calling thread, making it afresh when the file is missing,
    // damaged or of another layout. True when it was made afresh (and is empty).
    // Throws KorvoError when not even a new one can be made (e.g. SQLite without FTS5).
    bool open();
    // Closes every connection and deletes the file; the next open() makes it afresh.
    void discard();

    // The part of a message file name that stays when its status changes: an ID whose row
    // names another file than the one indexed (the mail database was rebuilt and the IDs
    // were given anew) is not taken for the message indexed under it.
    static QString fileKey(const QString &mailFile);
    // The indexed messages: ID and the fileKey of the file that was read.
    QHash<qint64, QString> indexed() const;
    QSet<qint64> indexedIds() const;
    // The messages whose body may hold `text` in any case (`text` has ShortestLookup
    // characters or more): every one that does, and a few that only hold all its
    // three-character pieces.
    QSet<qint64> bodyMatches(const QString &text) const;
    // The same over every column.
    QSet<qint64> anyMatches(const QString &text) const;
    static bool canLookUp(const QString &text);

    // Both in one transaction each; entries replace what the index held for their IDs.
    void store(const QList<MailIndexEntry> &entries);
    void remove(const QList<qint64> &ids);

private:
    QSet<qint64> matches(const QString &column, const QString &text) const;
    bool looksSound() const;
    void create() const;

    std::shared_ptr<StoreDatabase> database() const;

    mutable QMutex m_dbMutex;
    std::shared_ptr<StoreDatabase> m_db;
};
