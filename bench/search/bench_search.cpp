// bench_search --corpus FOLDER [--count N] [--without-notmuch]
// Finding mail over N corpus messages in the Inbox (hard links under message file names):
// the find walk on the header columns, on the decoded body and on the raw first block,
// beside `grep -rl` over the same files in the same run; building the full-text index
// from scratch, beside `notmuch new` over the same messages as a maildir when notmuch is
// installed; a word looked up in the built index and the body search answered through it;
// the index's size on disk.
#include "search/FindCriteria.h"
#include "search/MailFinder.h"
#include "search/MailIndex.h"
#include "search/MailIndexer.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

double secondsOf(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

// A time of zero or below, such as the -1 of a failed run, prints a rate of 0 instead of dividing
// by it.
void printFigure(const char *what, qint64 items, double seconds)
{
    std::printf("%-52s %9lld %10.3f s %12.0f /s\n", what, static_cast<long long>(items), seconds,
                seconds > 0 ? items / seconds : 0.0);
}

// N rows in the Inbox, each file a hard link to a corpus message, in one transaction.
bool fillInbox(TDM1 &dm, const QStringList &files, int n)
{
    const int inbox = dm.requiredFolderId(RequiredFolderKind::Inbox);
    const QString directory = dm.folderDirectory(inbox);
    const QDateTime moment = QDateTime::currentDateTime();
    QSqlDatabase db = dm.mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    q.prepare("INSERT INTO \"Mails\" (\"FolderId\", \"Received\", \"FromName\", \"FromAddress\", \"ToName\", "
              "\"ToAddress\", \"Subject\", \"Priority\", \"Account\", \"MailFile\", \"Attachment\") "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Each corpus file is parsed once, and the rows reuse the results. The list keeps the order of
    // files, so the same index modulo the size gives a row its columns and its file: with 3 files,
    // row 4 takes entry 1 of both. An empty corpus would make that a modulo by zero; main leaves
    // before that.
    QList<ParsedMessage> parsed;
    for (const QString &file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        parsed << dm.parseMessage(f.readAll());
    }
    for (int i = 0; i < n; ++i) {
        const ParsedMessage &m = parsed[i % parsed.size()];
        // Each row's moment is one millisecond after the last. The names have to differ, because
        // link() fails when the target exists.
        const QString name = formatMailFileName(MailStatus::Unread, moment.addMSecs(i), 0);
        // A hard link takes no second copy of the message, but works only within one file system:
        // the corpus and the temporary folder must share one, or the fill fails here.
        if (::link(QFile::encodeName(files[i % files.size()]).constData(),
                   QFile::encodeName(directory + name).constData()) != 0)
            return false;
        // The values are bound by position, so these calls must keep the order of the column list
        // in the INSERT.
        q.addBindValue(inbox);
        q.addBindValue(StoreSchema::dateTimeText(m.date.isValid() ? m.date : moment));
        q.addBindValue(StoreSchema::fitText("Mails", "FromName", m.fromName));
        q.addBindValue(StoreSchema::fitText("Mails", "FromAddress", m.fromAddress));
        // value(0) gives a default entry when the message has no recipient, where an index would
        // be out of range.
        q.addBindValue(StoreSchema::fitText("Mails", "ToName", m.to.value(0).name));
        q.addBindValue(StoreSchema::fitText("Mails", "ToAddress", m.to.value(0).address));
        q.addBindValue(StoreSchema::fitText("Mails", "Subject", m.subject));
        q.addBindValue(m.priority);
        q.addBindValue(StoreSchema::NoAccount);
        q.addBindValue(name);
        q.addBindValue(m.attachmentCount > 0);
        if (!q.exec())
            return false;
    }
    // Reached only when every link and row succeeded; the failure paths above return without
    // committing.
    tx.commit();
    return true;
}

// Times one findMessages call and stores its number of hits in *hits, which must not be null. With
// a null lookup the find works without the index.
double timedFind(const TDM1 &dm, const FindCriteria &c, const BodyLookup *lookup, int *hits)
{
    std::atomic<bool> cancel{false};
    FindLimits limits;
    // About a thousand million, so that the limit on results does not end a walk early and shorten
    // its time.
    limits.maxResult = 1 << 30;
    QElapsedTimer t;
    t.start();
    const FindOutcome outcome = findMessages(dm, FindConditions(c, limits), cancel, {}, lookup);
    *hits = int(outcome.hits.size());
    return secondsOf(t);
}

// grep -rl over the folder, as a person would look for the text in the files.
double timedGrep(const QString &text, const QString &directory)
{
    const QString grep = QStandardPaths::findExecutable("grep");
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    // The text is matched literally and without regard to case; "--" keeps a text that begins with
    // a dash from being read as an option.
    p.start(grep, {"-rli", "--fixed-strings", "--", text, directory});
    // Waits without a time limit, so false means that grep did not run. Its exit code is not a
    // sign of failure here: grep returns 1 when nothing matches, as with the absent text.
    if (!p.waitForFinished(-1))
        return -1;
    return secondsOf(t);
}

// Builds a maildir of n symbolic links under work and times notmuch indexing it from nothing. The
// links and the configuration are made before the clock starts. Returns -1 when notmuch is not
// found, or a preparation step or the run itself fails.
double timedNotmuch(const QStringList &files, int n, const QString &work)
{
    const QString notmuch = QStandardPaths::findExecutable("notmuch");
    if (notmuch.isEmpty())
        return -1;
    const QString maildir = work + "/maildir";
    for (const char *sub : {"/cur", "/new", "/tmp"})
        QDir().mkpath(maildir + sub);
    // The number keeps the names apart when the corpus repeats; ":2,S" is the maildir suffix for a
    // message already seen.
    for (int i = 0; i < n; ++i)
        if (!QFile::link(files[i % files.size()], maildir + QStringLiteral("/cur/m%1:2,S").arg(i)))
            return -1;
    QFile config(work + "/notmuch-config");
    if (!config.open(QIODevice::WriteOnly))
        return -1;
    config.write("[database]\npath=" + maildir.toUtf8() + "\n[new]\ntags=unread;inbox;\n");
    // Closing writes out the buffered text, which the notmuch process has to find in the file.
    config.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(notmuch, {"--config=" + config.fileName(), "new", "--quiet"});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return secondsOf(t);
}

// Adds the write-ahead log to the database file, since pages just written may still be in the log.
// A log that does not exist counts as 0 bytes.
qint64 indexBytes(const QString &filePath)
{
    qint64 bytes = 0;
    for (const char *suffix : {"", "-wal"})
        bytes += QFileInfo(filePath + QLatin1String(suffix)).size();
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering shows each figure as soon as it is measured, also when the output goes to a
    // pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int count = 20000;
    QString corpus;
    bool withNotmuch = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--corpus" && i + 1 < args.size())
            corpus = args[++i];
        else if (args[i] == "--without-notmuch")
            withNotmuch = false;
    }
    QStringList files;
    // Absolute paths matter for the symbolic links of the notmuch run, whose relative targets
    // would be resolved from the maildir. Sorting by name keeps the match of rows to files the
    // same between runs.
    for (const QFileInfo &info : QDir(corpus).entryInfoList({"*.eml"}, QDir::Files, QDir::Name))
        files << info.absoluteFilePath();
    if (files.isEmpty()) {
        std::fprintf(stderr, "bench_search: no .eml files in --corpus folder\n");
        return 2;
    }
    // A count of zero, below zero or not a number (toInt gives 0) falls back to one row per corpus
    // file: "--count 0" over 300 files gives 300 rows.
    count = std::max(1, count > 0 ? count : int(files.size()));

    // Declared before dm and index, so it is destroyed after them and the folder is removed once
    // they are gone.
    QTemporaryDir work;
    TDM1 dm;
    dm.setMailPath(work.path() + "/Mails");
    dm.setSettingsPath(work.path() + "/Data");
    dm.Start();
    if (!fillInbox(dm, files, count)) {
        std::fprintf(stderr, "bench_search: cannot fill the Inbox\n");
        return 1;
    }
    const QString inboxDir = dm.folderDirectory(dm.requiredFolderId(RequiredFolderKind::Inbox));
    // A text no message holds: every file is read to its end or to its limit.
    const QString absent = QStringLiteral("zqxwvj absent");
    int hits = 0;

    FindCriteria header;
    header.subject = absent;
    printFigure("find: subject expression over the rows", count, timedFind(dm, header, nullptr, &hits));
    FindCriteria body;
    body.message = absent;
    const double bodySeconds = timedFind(dm, body, nullptr, &hits);
    printFigure("find: message text, decoded body", count, bodySeconds);
    // A copy of the same criteria, so the two runs differ in the fast flag alone.
    FindCriteria fast = body;
    fast.fastSearch = true;
    const double fastSeconds = timedFind(dm, fast, nullptr, &hits);
    printFigure("find: message text, raw first block (fast)", count, fastSeconds);
    const double grepSeconds = timedGrep(absent, inboxDir);
    printFigure("grep -rli over the same files", count, grepSeconds);
    // Skips the ratios when grep gave no usable time.
    if (grepSeconds > 0)
        std::printf("find body / grep: %.2f   find fast / grep: %.2f   (goal <= 2)\n", bodySeconds / grepSeconds,
                    fastSeconds / grepSeconds);

    MailIndex index(dm.mailPath());
    QElapsedTimer t;
    // Opening the index counts as part of building it.
    t.start();
    index.open();
    MailIndexSync::syncAll(dm, index);
    const double indexSeconds = secondsOf(t);
    printFigure("index built from scratch", count, indexSeconds);
    const double indexMb = indexBytes(index.filePath()) / 1e6;
    std::printf("index size on disk: %.1f MB (%.0f bytes per message)\n", indexMb, indexMb * 1e6 / count);
    if (withNotmuch) {
        const double notmuchSeconds = timedNotmuch(files, count, work.path());
        if (notmuchSeconds > 0) {
            printFigure("notmuch new over the same messages", count, notmuchSeconds);
            std::printf("index build / notmuch new: %.2f   (goal <= 0.2)\n", indexSeconds / notmuchSeconds);
        } else {
            std::printf("notmuch is not installed: comparison skipped\n");
        }
    }

    for (const char *word : {"budget", "schedule review", "straße"}) {
        // The one timer is restarted for each measurement from here on, and read before the line
        // is printed.
        t.restart();
        const QSet<qint64> found = index.bodyMatches(QString::fromUtf8(word));
        const double ms = secondsOf(t) * 1000;
        std::printf("index lookup \"%s\": %lld messages in %.1f ms (goal <= 50 ms)\n", word,
                    static_cast<long long>(found.size()), ms);
    }
    FindCriteria word;
    word.message = QStringLiteral("budget");
    const FindLimits limits;
    t.restart();
    // Preparing the lookup is timed apart and added to the find below, since a search through the
    // index pays for both. Without a lookup the find gets a null pointer and runs as the plain
    // scan does.
    const std::optional<BodyLookup> lookup = prepareBodyLookup(index, FindConditions(word, limits));
    const double prepare = secondsOf(t);
    const double through = timedFind(dm, word, lookup ? &*lookup : nullptr, &hits);
    printFigure("find: message text through the index", count, prepare + through);
    // Has its own counter, because timedFind overwrites its target and hits must keep the indexed
    // result for the comparison at the end.
    int scanHits = 0;
    const double scan = timedFind(dm, word, nullptr, &scanHits);
    printFigure("find: the same, every body read", count, scan);
    std::printf("hits through the index %d, reading every body %d\n", hits, scanHits);
    // The search box: words over every folder, at most Find/MaxResult + 1 hits confirmed.
    for (const char *words : {"straße", "budget", "schedule review", "zqxwvj"}) {
        std::atomic<bool> cancel{false};
        t.restart();
        const FindOutcome quick = quickFind(dm, index, QString::fromUtf8(words), limits.maxResult, cancel);
        std::printf("search box \"%s\": %lld hits in %.1f ms\n", words, static_cast<long long>(quick.hits.size()),
                    secondsOf(t) * 1000);
    }
    // The run also checks the index: it fails when the indexed search and the full scan for
    // "budget" found different numbers of messages.
    return hits == scanHits ? 0 : 1;
}
