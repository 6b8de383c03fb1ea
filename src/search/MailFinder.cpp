/*
 * Finds messages by walking the rows of the mail table and turns the hits into links. findMessages
 * tests compiled conditions and quickFind tests plain words; both use MailRowWalk, look at the
 * cancel flag on each row and stop one hit past the limit. The full-text index serves to pass over
 * messages: prepareBodyLookup gathers its answers before the walk, and a body match it reports is
 * still confirmed in the file. writeSearchResults is a separate, later step that looks each
 * message up again by its ID.
 */
#include "search/MailFinder.h"

#include "search/BodyText.h"
#include "search/MailIndex.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Walks the Mails rows in folder and ID order on the calling thread's connection.
class MailRowWalk
{
public:
    explicit MailRowWalk(const TDM1 &dm)
        : m_dm(dm), m_searchResult(dm.requiredFolderId(RequiredFolderKind::SearchResult)), m_rows(dm.mailConnection())
    {
        QSqlQuery count(dm.mailConnection());
        if (!count.exec("SELECT COUNT(*) FROM \"Mails\"") || !count.next())
            throw KorvoError(count.lastError().text());
        // Links in "Search result" are counted too although next() skips them, so this is an upper
        // bound: with 50 links among 200 rows, progress ends at 75 percent.
        m_total = count.value(0).toInt();
        // Rows are read once from front to back, so the query need not keep those already passed.
        m_rows.setForwardOnly(true);
        if (!m_rows.exec("SELECT \"ID\", \"FolderId\", \"Received\", \"FromName\", \"FromAddress\", \"ToName\", "
                         "\"ToAddress\", \"Subject\", \"Priority\", \"Account\", \"MailFile\", \"Attachment\" "
                         "FROM \"Mails\" ORDER BY \"FolderId\", \"ID\""))
            throw KorvoError(m_rows.lastError().text());
    }

    int total() const { return m_total; }

    // The next row outside "Search result", with its ID, folder and file only; details()
    // adds the rest when the row gets that far.
    bool next(MailRow &row)
    {
        // The numbers given to value() here and in details() are positions in the SELECT list
        // above; a change to that list must be carried over to both.
        while (m_rows.next()) {
            row.folderId = m_rows.value(1).toInt();
            if (row.folderId == m_searchResult)
                continue;
            row.id = m_rows.value(0).toLongLong();
            row.mailFile = m_rows.value(10).toString();
            return true;
        }
        return false;
    }

    // Reads the query's current row, so it must follow the next() that filled this row. Callers
    // reuse one MailRow, and until this call the remaining fields still hold an earlier row's
    // values.
    void details(MailRow &row) const
    {
        row.received = StoreSchema::dateTimeFromText(m_rows.value(2).toString());
        row.fromName = m_rows.value(3).toString();
        row.fromAddress = m_rows.value(4).toString();
        row.toName = m_rows.value(5).toString();
        row.toAddress = m_rows.value(6).toString();
        row.subject = m_rows.value(7).toString();
        row.priority = m_rows.value(8).toInt();
        row.account = m_rows.value(9).toInt();
        row.attachment = m_rows.value(11).toBool();
    }

    QString filePath(const MailRow &row)
    {
        // The directory is asked for once per folder. It is joined to the file name without a
        // separator, so it has to end with one.
        auto it = m_directories.find(row.folderId);
        if (it == m_directories.end())
            it = m_directories.insert(row.folderId, m_dm.folderDirectory(row.folderId));
        return *it + row.mailFile;
    }

private:
    const TDM1 &m_dm;
    int m_searchResult;
    QSqlQuery m_rows;
    int m_total = 0;
    QHash<int, QString> m_directories;
};

// Reports the share of rows walked, only when the whole percent changes.
class PercentReporter
{
public:
    PercentReporter(const FindProgress &progress, int total) : m_progress(progress), m_total(total) {}

    void step(int walked)
    {
        if (!m_progress || m_total <= 0)
            return;
        // Widened before multiplying: 30 million rows times 100 would not fit an int.
        const int percent = int(qint64(walked) * 100 / m_total);
        if (percent != m_last) {
            m_last = percent;
            m_progress(percent);
        }
    }

private:
    const FindProgress &m_progress;
    int m_total;
    // No real percentage, so the first step reports even when it comes to 0.
    int m_last = -1;
};

bool headersHold(const MailRow &row, const QString &word)
{
    for (const QString *text : {&row.subject, &row.fromName, &row.fromAddress, &row.toName, &row.toAddress})
        if (text->contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

bool BodyLookup::rulesOut(const MailRow &row) const
{
    // The key comparison matters as much as the ID: when the row now names another file than the
    // one indexed, the index's answer is not used and the file is read.
    const auto it = indexed.find(row.id);
    return it != indexed.end() && *it == MailIndex::fileKey(row.mailFile) && !matching.contains(row.id);
}

FindOutcome findMessages(const TDM1 &dm, const FindConditions &conditions, const std::atomic<bool> &cancel,
                         const FindProgress &progress, const BodyLookup *bodies)
{
    FindOutcome outcome;
    outcome.usedIndex = bodies != nullptr;
    MailRowWalk walk(dm);
    PercentReporter percent(progress, walk.total());
    const int maxResult = conditions.limits().maxResult;
    MailRow row;
    int walked = 0;
    while (walk.next(row)) {
        // Relaxed order is enough, as the flag guards no other data; a cancel takes effect at the
        // next row.
        if (cancel.load(std::memory_order_relaxed)) {
            outcome.cancelled = true;
            break;
        }
        // Counted before the folder test, so progress also moves through folders that were not
        // chosen.
        percent.step(++walked);
        if (!conditions.inChosenFolders(row.folderId))
            continue;
        ++outcome.examined;
        // The index rules a row out on its ID and file alone.
        if (bodies && bodies->rulesOut(row))
            continue;
        walk.details(row);
        if (!conditions.matchesRow(row))
            continue;
        if (conditions.needsFile()) {
            // Reached only by rows that passed every other test, so missingFiles does not count
            // all absent files in the folders.
            const FindConditions::Verdict verdict = conditions.matchesFile(walk.filePath(row));
            if (verdict == FindConditions::Verdict::FileMissing)
                ++outcome.missingFiles;
            if (verdict != FindConditions::Verdict::Hit)
                continue;
        }
        // One hit beyond the limit is kept, so the result shows that there were more.
        outcome.hits.push_back({row.id, row.folderId, row.mailFile});
        if (outcome.hits.size() > maxResult)
            break;
    }
    return outcome;
}

std::optional<BodyLookup> prepareBodyLookup(const MailIndex &index, const FindConditions &conditions)
{
    const FindCriteria &c = conditions.criteria();
    // Each case here is one where the index could miss what the search would find: fast search
    // looks at raw bytes instead of the decoded text, and a search of more lines could find text
    // past the indexed part.
    if (!(conditions.mask() & FindMask::Message) || c.fastSearch || !MailIndex::canLookUp(c.message)
        || conditions.limits().maxSearchLines > MailIndex::BodyLines)
        return std::nullopt;
    BodyLookup lookup;
    // Read before the matches: a message stored between the two calls is then just unknown and its
    // file is read. The other way round it would be known but unmatched, and wrongly ruled out.
    lookup.indexed = index.indexed();
    lookup.matching = index.bodyMatches(c.message);
    return lookup;
}

// Every word must occur, but each may do so in a different place, one in the subject and another
// in the body.
FindOutcome quickFind(const TDM1 &dm, const MailIndex &index, const QString &text, int maxResult,
                      const std::atomic<bool> &cancel)
{
    FindOutcome outcome;
    outcome.usedIndex = true;
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Without words the test below would hold for every row.
    if (words.isEmpty())
        return outcome;
    const QHash<qint64, QString> indexed = index.indexed();
    QList<QSet<qint64>> matching;
    QList<qsizetype> lookedUp;
    // Keeps matching parallel to words, with an empty set for a word too short to look up. For "ab
    // invoice" matching has two sets and lookedUp holds only 1, so "ab" is not used to pass over
    // rows.
    for (const QString &word : words) {
        if (MailIndex::canLookUp(word))
            lookedUp << matching.size();
        matching << (MailIndex::canLookUp(word) ? index.anyMatches(word) : QSet<qint64>());
    }
    MailRowWalk walk(dm);
    MailRow row;
    while (walk.next(row)) {
        if (cancel.load(std::memory_order_relaxed)) {
            outcome.cancelled = true;
            break;
        }
        ++outcome.examined;
        const bool bodyKnown = indexed.value(row.id) == MailIndex::fileKey(row.mailFile);
        // The index holds this message's headers as well as its body: a word it does not
        // find there is nowhere in the message.
        if (bodyKnown && std::any_of(lookedUp.cbegin(), lookedUp.cend(),
                                     [&](qsizetype i) { return !matching[i].contains(row.id); }))
            continue;
        walk.details(row);
        // The index names the candidates; the body confirms them.
        std::optional<QString> body;
        bool all = true;
        // A word found in the headers needs no body. A word too short for the index has an empty
        // set, so it counts in the headers only. The body is read at most once per row, for the
        // first word that needs it; a file that can not be read counts as empty text.
        for (qsizetype i = 0; all && i < words.size(); ++i) {
            if (headersHold(row, words[i]))
                continue;
            all = bodyKnown && matching[i].contains(row.id);
            if (all && !body)
                body = ReadBodyText(walk.filePath(row), indexedBodyOptions()).value_or(QString());
            // The index matches three-character pieces in any order: "abcd" also brings up a text
            // with "abc" and "bcd" apart, which this test drops.
            all = all && body->contains(words[i], Qt::CaseInsensitive);
        }
        if (!all)
            continue;
        outcome.hits.push_back({row.id, row.folderId, row.mailFile});
        if (outcome.hits.size() > maxResult)
            break;
    }
    return outcome;
}

// The ID is padded to 19 digits, enough for the largest qint64, so all names for stored messages
// have one length. Status 0x1a and ID 42 give 0000, 1A, the padded 42 and .RES, as toUpper covers
// the suffix too; the *.res filter below still finds it because QDir's name filters ignore case by
// default.
QString searchResultLinkName(qint64 messageId, int status)
{
    return QStringLiteral("0000%1%2.res")
            .arg(status & 0xFF, 2, 16, QLatin1Char('0'))
            .arg(messageId, 19, 10, QLatin1Char('0'))
            .toUpper();
}

// Callers must not run this twice at once; FindRun holds a lock around it. The old results are
// deleted first and do not come back when a later step throws.
int writeSearchResults(TDM1 &dm, const QList<FindHit> &hits)
{
    const int searchResult = dm.requiredFolderId(RequiredFolderKind::SearchResult);
    QList<qint64> old;
    for (const MailRow &r : dm.folderMessages(searchResult))
        old << r.id;
    dm.deleteMessages(old);
    const QString directory = dm.folderDirectory(searchResult);
    // Links left behind by an earlier run that ended before its rows were written.
    for (const QString &name : QDir(directory).entryList({QStringLiteral("*.res")}, QDir::Files))
        QFile::remove(directory + name);

    int links = 0;
    QString written;
    try {
        for (const FindHit &hit : hits) {
            // The message may have been moved, renamed or deleted since the walk, so folder, file
            // name and status come from its present row and not from the hit.
            const std::optional<MailRow> message = dm.LocateMessage(hit.id);
            const std::optional<TMailFolderData> folder = message ? dm.folderById(message->folderId) : std::nullopt;
            if (!message || !folder || message->folderId == searchResult)
                continue;
            const int status = statusOfFileNameOr(message->mailFile, 0);
            MailRow link = *message;
            link.folderId = searchResult;
            link.toName.clear();
            link.mailFile = searchResultLinkName(message->id, status);
            // The link file holds the full path of the message file as UTF-8. QSaveFile puts it in
            // place only on commit, so a failed write leaves no partial link.
            QSaveFile file(directory + link.mailFile);
            if (!file.open(QIODevice::WriteOnly) || file.write((folder->Path + message->mailFile).toUtf8()) < 0
                || !file.commit())
                throw KorvoError(QStringLiteral("Can not write %1").arg(file.fileName()));
            // Names the link file that has no row yet. The file comes before its row, so a row is
            // not added for a link that failed to be written, and clearing the name afterwards
            // keeps the handler below from removing a finished link.
            written = file.fileName();
            dm.addMessageRow(link);
            written.clear();
            ++links;
        }
    } catch (...) {
        // The link whose row could not be written goes; the rows written so far stay valid.
        if (!written.isEmpty())
            QFile::remove(written);
        throw;
    }
    return links;
}
