// bench_store [--count N] [--corpus FOLDER] [--link] [--without-notmuch]
// The mail store over realistic messages (from the shared make-corpus beside the checkout, written to a
// temporary folder unless --corpus names one): storing N message files, rebuilding the mail
// database from them, loading the folder's N rows as the folder window does, and marking
// 10,000 messages read. Runs `notmuch new` over the same messages as a maildir in the same
// run and prints our rebuild time over its time. --link puts the corpus into the Inbox as
// hard links under message file names instead of storing it (the store step is bound by one
// fsync per message).
#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/RebuildDb.h"
#include "store/StoreSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

const char *CorpusScript = KORVO_CORPUS_SCRIPT;

struct Row
{
    const char *what;
    qint64 items;
    double seconds;
};

void print(const Row &r)
{
    std::printf("%-44s %9lld %10.3f s %12.0f /s\n", r.what, static_cast<long long>(r.items), r.seconds,
                r.seconds > 0 ? r.items / r.seconds : 0.0);
}

double seconds(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

bool makeCorpus(int count, const QString &folder)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(CorpusScript, {"--count", QString::number(count), "--out", folder, "--format", "eml"});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// notmuch new over the corpus as a maildir (hard links, so no bytes are copied); -1 when
// notmuch is not installed.
double runNotmuch(const QStringList &files, const QString &work)
{
    const QString notmuch = QStandardPaths::findExecutable("notmuch");
    if (notmuch.isEmpty())
        return -1;
    const QString maildir = work + "/maildir";
    QDir().mkpath(maildir + "/cur");
    QDir().mkpath(maildir + "/new");
    QDir().mkpath(maildir + "/tmp");
    for (const QString &file : files)
        if (!QFile::link(file, maildir + "/cur/" + QFileInfo(file).completeBaseName() + ":2,S")
            && !QFile::copy(file, maildir + "/cur/" + QFileInfo(file).completeBaseName() + ":2,S"))
            return -1;
    QFile config(work + "/notmuch-config");
    if (!config.open(QIODevice::WriteOnly))
        return -1;
    config.write("[database]\npath=" + maildir.toUtf8() + "\n[new]\ntags=unread;inbox;\n[maildir]\nsynchronize_flags=true\n");
    config.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(notmuch, {"--config=" + config.fileName(), "new", "--quiet"});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return seconds(t);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int count = 20000;
    QString corpus;
    bool link = false;
    bool withNotmuch = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--corpus" && i + 1 < args.size())
            corpus = args[++i];
        else if (args[i] == "--link")
            link = true;
        else if (args[i] == "--without-notmuch")
            withNotmuch = false;
    }
    QTemporaryDir work;
    if (corpus.isEmpty()) {
        corpus = work.path() + "/corpus";
        std::printf("writing %d messages with make-corpus...\n", count);
        std::fflush(stdout);
        if (!makeCorpus(count, corpus))
            return 1;
    }
    QStringList files;
    for (const QString &name : QDir(corpus).entryList({"*.eml"}, QDir::Files, QDir::Name))
        files << corpus + '/' + name;
    if (files.size() > count)
        files = files.mid(0, count);
    qint64 bytes = 0;
    for (const QString &f : files)
        bytes += QFileInfo(f).size();
    std::printf("%lld messages, %.1f MB\n\n", static_cast<long long>(files.size()), bytes / 1048576.0);
    std::printf("%-44s %9s %12s %14s\n", "step", "items", "time", "rate");

    TDM1 dm;
    dm.setMailPath(work.path() + "/profile/Mails");
    dm.setSettingsPath(work.path() + "/profile/Data");
    dm.Start();
    const int inbox = dm.requiredFolderId(RequiredFolderKind::Inbox);

    QElapsedTimer t;
    t.start();
    if (link) {
        const QDateTime moment = QDateTime::currentDateTime();
        const QString inboxDir = dm.folderDirectory(inbox);
        for (int i = 0; i < files.size(); ++i)
            if (::link(QFile::encodeName(files[i]).constData(),
                       QFile::encodeName(inboxDir + formatMailFileName(MailStatus::Unread, moment.addMSecs(i), 0))
                               .constData()) != 0)
                return 1;
        print({"link message files into the Inbox", files.size(), seconds(t)});
    } else {
        for (const QString &file : files) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            dm.StoreMessage("Received: KorvoMailAccount Home\r\n" + f.readAll(), inbox, MailStatus::Unread,
                            StoreSchema::NoAccount);
        }
        print({"store message files (StoreMessage)", files.size(), seconds(t)});
    }

    t.restart();
    const RebuildResult rebuilt = MailDatabaseRebuild(dm).run();
    const double rebuildSeconds = seconds(t);
    print({"rebuild mail database", rebuilt.mails, rebuildSeconds});

    t.restart();
    const MimeHeaderSource reader;
    qint64 attachments = 0;
    for (const QString &file : files) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        attachments += reader.parse(f.readAll()).attachmentCount;
    }
    print({"  of which: read and parse, one thread", files.size(), seconds(t)});

    const int rebuiltInbox = dm.requiredFolderId(RequiredFolderKind::Inbox);
    QList<MailRow> rows;
    for (const char *what : {"load the folder's rows (FolderMessages)", "  again"}) {
        t.restart();
        rows = dm.folderMessages(rebuiltInbox);
        print({what, rows.size(), seconds(t)});
    }

    const int toMark = std::min<int>(10000, int(rows.size()));
    t.restart();
    for (int i = 0; i < toMark; ++i)
        dm.ClearStatusBits(rows[i].id, MailStatus::Unread);
    print({"mark read (ClearStatusBits)", toMark, seconds(t)});

    if (!withNotmuch)
        return rebuilt.failures == 0 ? 0 : 1;
    const double notmuchSeconds = runNotmuch(files, work.path());
    if (notmuchSeconds > 0) {
        print({"notmuch new (same messages as a maildir)", files.size(), notmuchSeconds});
        std::printf("\nrebuild time / notmuch new time: %.2f\n", rebuildSeconds / notmuchSeconds);
    } else {
        std::printf("\nnotmuch is not installed: no comparison\n");
    }
    return rebuilt.failures == 0 ? 0 : 1;
}
