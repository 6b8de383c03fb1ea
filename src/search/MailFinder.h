#pragma once

#include "search/FindCriteria.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class MailIndex;
class TDM1;

struct FindHit
{
    qint64 id = 0;
    int folderId = 0;
    QString mailFile;
};

struct FindOutcome
{
    QList<FindHit> hits;
    int examined = 0;        // rows in the chosen folders that were looked at
    int missingFiles = 0;    // messages whose file was needed and could not be read
    bool cancelled = false;
    bool usedIndex = false;
};

// What the full-text index says about bodies, prepared before a walk: which messages it
// holds and which of those have the looked-for text. A message it does not hold is read.
struct BodyLookup
{
    QHash<qint64, QString> indexed;   // ID and MailIndex::fileKey of the file indexed
    QSet<qint64> matching;

    // True when the index holds this very message's text and the text is not in it.
    bool rulesOut(const MailRow &row) const;
};

using FindProgress = std::function<void(int percent)>;

// Walks every message row in folder and ID order, as the find algorithm does, and
// collects the rows that meet the conditions (at most maxResult + 1). "Search result" holds
// only links and is not searched. With a body lookup, an indexed message whose body does not
// hold the text is passed over without reading its file; every other test is the same, so
// the hits are the same. Runs on any thread (its own connection to the mail database).
FindOutcome findMessages(const TDM1 &dm, const FindConditions &conditions, const std::atomic<bool> &cancel,
                         const FindProgress &progress = {}, const BodyLookup *bodies = nullptr);

// The body lookup for these conditions, when the index can answer them: a message text of
// whole characters (no regular expression is involved in it) read with decoding, and an
// index that keeps at least as many lines as the search reads.
std::optional<BodyLookup> prepareBodyLookup(const MailIndex &index, const FindConditions &conditions);

// The search box: messages of every folder in which each word occurs, in any case, in the
// subject, the sender, the recipients or (for indexed messages) the body.
FindOutcome quickFind(const TDM1 &dm, const MailIndex &index, const QString &text, int maxResult,
                      const std::atomic<bool> &cancel);

// Replaces the content of "Search result" with links to the hits: a link file per hit,
// named after the message's ID (so two messages of one file name in two folders get two
// links), and a row copied from the message's. Hits whose message is gone are left out.
// Returns the number of links written. Throws KorvoError.
int writeSearchResults(TDM1 &dm, const QList<FindHit> &hits);

// The link file name for a message: its status and its ID in the form of a message file name.
QString searchResultLinkName(qint64 messageId, int status);
