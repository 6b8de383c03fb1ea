// bench_maillist --corpus FOLDER [--count N] [--profile DIR]
// Opening a large folder as the folder window does: the Inbox of a profile holds N messages
// (the corpus messages, each linked into the folder as often as it takes), and the list
// model reads them with one query, sorts them by each column, filters them, and is kept in
// step while a batch of them moves and is marked read; the same-correspondent group and the
// previous-correspondence query of the first row are timed too. Prints the times and the
// memory the list holds.
// --profile keeps the filled profile in DIR (a folder that scripts/screenshot can open)
// instead of a temporary folder.
#include "../common/ProcessMemory.h"

#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/MailListModel.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

void print(const char *what, qint64 items, double seconds)
{
    std::printf("%-48s %9lld %10.3f s %12.0f /s\n", what, static_cast<long long>(items), seconds,
                seconds > 0 ? items / seconds : 0.0);
}

double seconds(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

// Puts n rows into the Inbox, cycling through the corpus: each row's file is a hard link
// to a corpus message under a message file name, and the rows go in in one transaction
// (storing them one by one is bench_store's part).
bool fillInbox(TDM1 &dm, const QStringList &files, int n)
{
    const int inbox = dm.requiredFolderId(RequiredFolderKind::Inbox);
    const QString directory = dm.folderDirectory(inbox);
    QList<ParsedMessage> parsed;
    for (const QString &file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        parsed << dm.parseMessage(f.readAll());
    }
    const QDateTime moment = QDateTime::currentDateTime();
    QSqlDatabase db = dm.mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    q.prepare("INSERT INTO \"Mails\" (\"FolderId\", \"Received\", \"FromName\", \"FromAddress\", \"ToName\", "
              "\"ToAddress\", \"Subject\", \"Priority\", \"Account\", \"MailFile\", \"Attachment\") "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < n; ++i) {
        const ParsedMessage &m = parsed[i % parsed.size()];
        const QString name = formatMailFileName(MailStatus::Unread, moment.addMSecs(i), 0);
        if (::link(QFile::encodeName(files[i % files.size()]).constData(),
                   QFile::encodeName(directory + name).constData()) != 0)
            return false;
        q.addBindValue(inbox);
        q.addBindValue(StoreSchema::dateTimeText(m.date.isValid() ? m.date : moment));
        q.addBindValue(StoreSchema::fitText("Mails", "FromName", m.fromName));
        q.addBindValue(StoreSchema::fitText("Mails", "FromAddress", m.fromAddress));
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
    q.prepare("UPDATE \"Folders\" SET \"UnreadMails\" = ? WHERE \"ID\" = ?");
    q.addBindValue(n);
    q.addBindValue(inbox);
    if (!q.exec())
        return false;
    tx.commit();
    dm.LoadFolders();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int count = 100000;
    QString corpus;
    QString profile;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--corpus" && i + 1 < args.size())
            corpus = args[++i];
        else if (args[i] == "--profile" && i + 1 < args.size())
            profile = args[++i];
    }
    QStringList files;
    for (const QString &name : QDir(corpus).entryList({"*.eml"}, QDir::Files, QDir::Name))
        files << corpus + '/' + name;
    if (files.isEmpty() || count <= 0) {
        std::fprintf(stderr, "usage: bench_maillist --corpus FOLDER [--count N] [--profile DIR]\n");
        return 2;
    }
    if (files.size() > count)
        files = files.mid(0, count);
    QTemporaryDir work;
    if (profile.isEmpty())
        profile = work.path() + "/profile";
    QDir().mkpath(profile);
    // A profile that starts without the welcome wizard and the tip of the day.
    QFile settings(profile + "/SysVar.ini");
    if (!settings.exists() && settings.open(QIODevice::WriteOnly))
        settings.write("[General]\nShowTipOfDay=0\n");
    settings.close();

    TDM1 dm;
    dm.setMailPath(profile + "/Mails");
    dm.setSettingsPath(profile + "/Data");
    dm.Start();
    QElapsedTimer t;
    t.start();
    if (!fillInbox(dm, files, count))
        return 1;
    std::printf("%d rows in the Inbox over %lld corpus messages\n\n", count, static_cast<long long>(files.size()));
    std::printf("%-48s %9s %12s %14s\n", "step", "items", "time", "rate");
    print("fill the Inbox (links and rows)", count, seconds(t));

    const int inbox = dm.requiredFolderId(RequiredFolderKind::Inbox);
    {
        MailListModel first(dm, inbox);
        t.restart();
        first.reload(201);
        print("first rows: the newest 201", first.rowCount(), seconds(t));
    }
    const qint64 anonymousBefore = korvo::bench::statusKiB("RssAnon");
    MailListModel model(dm, inbox);
    t.restart();
    model.reload();
    print("open the folder: every row, newest first", model.rowCount(), seconds(t));
    const auto printMemory = [&](const char *what, qint64 kib) {
        std::printf("%-48s %9lld KiB (%lld bytes a row)\n", what, static_cast<long long>(kib),
                    static_cast<long long>(kib * 1024 / std::max(1, model.rowCount())));
    };
    printMemory("memory while opening (peak over before)", korvo::bench::statusKiB("RssAnon") - anonymousBefore);
    // What the reading left in the allocator's free lists goes back; the rest is the list's.
    malloc_trim(0);
    printMemory("memory the open list holds", korvo::bench::statusKiB("RssAnon") - anonymousBefore);
    t.restart();
    const qsizetype read = dm.folderMessages(inbox).size();
    print("  of which: reading the rows (FolderMessages)", read, seconds(t));

    const struct { const char *what; int column; Qt::SortOrder order; } sorts[] = {
        {"sort by subject", MailListModel::ColSubject, Qt::AscendingOrder},
        {"sort by correspondent", MailListModel::ColCorrespondent, Qt::AscendingOrder},
        {"sort by attachment", MailListModel::ColAttachment, Qt::DescendingOrder},
        {"sort by date, newest first", MailListModel::ColDate, Qt::DescendingOrder},
    };
    for (const auto &s : sorts) {
        t.restart();
        model.sort(s.column, s.order);
        print(s.what, model.rowCount(), seconds(t));
    }
    MailListFilter filter;
    filter.field = MailListFilter::Field::Subject;
    filter.text = QStringLiteral("re");
    t.restart();
    model.setFilter(filter);
    print("filter: subject contains \"re\"", model.totalCount(), seconds(t));
    model.setFilter(MailListFilter());

    const int benchFolder = dm.EnsureFolder("Bench\\");
    QList<qint64> batch;
    for (int row = 0; row < std::min(10000, model.rowCount()); ++row)
        batch << model.messageId(row);
    t.restart();
    dm.moveMessages(batch, benchFolder);
    print("move a batch out, the list following", batch.size(), seconds(t));
    t.restart();
    dm.moveMessages(batch, inbox);
    print("move it back, the list putting it in place", batch.size(), seconds(t));
    // "Mark as read" and "Mark as unread" on a selection: one transaction, every file
    // renamed, the list repainting once. Then the same one message at a time, as reading
    // through the list marks them.
    t.restart();
    dm.changeStatusBits(batch, MailStatus::Unread, false);
    print("mark read, the list following", batch.size(), seconds(t));
    t.restart();
    dm.changeStatusBits(batch, MailStatus::Unread, true);
    print("mark unread, the list following", batch.size(), seconds(t));
    t.restart();
    for (const qint64 id : std::as_const(batch))
        dm.ClearStatusBits(id, MailStatus::Unread);
    print("mark read one by one, the list following", batch.size(), seconds(t));
    if (dm.folderById(inbox)->UnreadMails != count - int(batch.size()))
        return 1;

    t.restart();
    const int group = model.markCorrespondentGroup(0);
    print("same-correspondent group of the first row", group, seconds(t));
    const QString address = model.rowAt(0).address;
    t.restart();
    const qsizetype previous = dm.PreviousCorrespondence(address, model.messageId(0)).size();
    print("previous correspondence (one indexed query)", previous, seconds(t));
    if (model.rowCount() != count)
        return 1;
    return 0;
}
