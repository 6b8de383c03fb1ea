/*
 * Backs up small mail profiles and restores them, then checks what is left on disk. Tests of the
 * writer build a profile around a StoreFixture, write an archive into a temporary folder and look
 * at its manifest, its file and what a restore makes of it. Refusal tests build their ZIP files
 * directly with libzip, so the reader meets entries and manifests that disagree. A restore runs
 * open, verify and extract in that order on one reader; a refusal arrives as a KorvoError, an
 * abort as a result, driven by an atomic flag shared with the caller.
 */
#include "backup/BackupReader.h"
#include "backup/BackupSelection.h"
#include "backup/BackupWriter.h"
#include "common/StoreFixture.h"
#include "shell/KorvoError.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <sys/stat.h>
#include <zip.h>

namespace {

// A file that cannot be opened reads as "<missing>", so comparing it with real content fails and
// shows why, where an empty array would pass for an empty file.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failing QVERIFY in a helper records the failure and returns from the helper only; the test
// that called it goes on.
void WriteFile(const QString &path, const QByteArray &data)
{
    // QFile::open creates the file but not its folders, so the path above it has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Every file below `folder`, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    // The length of `folder` is cut from the front of each path, so its last character matters:
    // "/t/out" gives "/b.zip", while "/t/out/" gives "b.zip". Callers use both forms and expect
    // the slash accordingly.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size());
    // Directory iteration has no guaranteed order; without sorting, comparisons with a fixed list
    // could fail by chance.
    files.sort();
    return files;
}

// Gives "ok" for a sound database and otherwise a text that says what is wrong, so a failed
// comparison explains itself.
QString integrityOf(const QString &databaseFile)
{
    QString result;
    {
        // A connection name of its own keeps this apart from the connections that the open stores
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("integrity"));
        db.setDatabaseName(databaseFile);
        if (!db.open())
            return db.lastError().text();
        QSqlQuery q(db);
        // SQLite answers a sound database with the single row "ok" and a broken one with rows
        // naming its problems, so the first row is enough.
        result = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() ? q.value(0).toString() : q.lastError().text();
    }
    // Must come after the inner block has destroyed `db` and `q`: Qt warns about a connection
    // removed while still in use, and queries left on it stop working.
    QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
    return result;
}

// An archive made by hand, to see what a restore makes of it.
struct HandEntry
{
    // Written into the archive exactly as given, so it can be "../x" or begin with a slash.
    QByteArray name;
    // For a link this is the path it points to, which is how ZIP archives store Unix links.
    QByteArray data;
    bool link = false;
};

// Adds the entries in list order without checking their names or contents against anything.
void writeZip(const QString &file, const QList<HandEntry> &entries)
{
    int error = 0;
    // Starts from an empty archive whether or not the file exists already.
    zip_t *z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(z);
    for (const HandEntry &e : entries) {
        // The last argument, 0, leaves the bytes in the caller's hands: libzip reads them only in
        // zip_close, so `entries` must stay alive and unchanged until then.
        zip_source_t *s = zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t index = zip_file_add(z, e.name.constData(), s, ZIP_FL_ENC_UTF_8);
        QVERIFY(index >= 0);
        // The upper 16 bits of the attributes hold the Unix mode. S_IFLNK | 0777 is 0xA1FF, so the
        // value stored is 0xA1FF0000; without it the entry would be an ordinary file holding a
        // path.
        if (e.link)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
    }
    // The archive is written only here, so this is where a failure to write the file shows up.
    QCOMPARE(zip_close(z), 0);
}

// Builds a manifest for `files`: three header lines, then one line per entry with its checksum,
// size and name. The entry named by `lieAbout` gets a false checksum.
QByteArray manifestFor(const QList<HandEntry> &files, const QByteArray &lieAbout = {})
{
    QByteArray text = "KorvoMail backup\nformat 1\nwhat 1\n";
    for (const HandEntry &e : files) {
        QByteArray sha = QCryptographicHash::hash(e.data, QCryptographicHash::Sha256).toHex();
        // Hashing the data with one byte added gives a well-formed sum that does not fit. The size
        // stays true, so only comparing checksums can reveal the lie.
        if (e.name == lieAbout)
            sha = QCryptographicHash::hash(e.data + "x", QCryptographicHash::Sha256).toHex();
        // For the 7 bytes "escaped" under the name ../x this gives "file M", 64 hex digits, then
        // "7 ../x".
        text += "file M " + sha + ' ' + QByteArray::number(e.data.size()) + ' ' + e.name + '\n';
    }
    return text;
}

} // namespace

// Lets test data have a column of type QList<HandEntry>: Qt derives the metatype of a list from
// that of its element. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(HandEntry)

class BackupTest : public QObject
{
    Q_OBJECT

private:
    // A profile around a store: SysVar.ini naming its databases, the key of its passwords
    // and the id of that key's keyring item.
    struct Profile
    {
        StoreFixture store;
        // The mail path ends in a slash, which must go before the parent can be taken:
        // "/t/p/Mails/" becomes "/t/p/Mails", whose folder is "/t/p", and the result is "/t/p/".
        // With the slash kept, the answer would be the mail folder itself.
        QString folder() const { return QFileInfo(store.mailPath().chopped(1)).absolutePath() + "/"; }
        // Names the same Data/ and program/ folders that fillProfile writes to. `bits` is a sum of
        // 1 for mails, 2 for settings and 4 for the program.
        BackupRequest request(int bits, const QString &target) const
        {
            BackupRequest r;
            r.bits = bits;
            r.targetFile = target;
            r.profileFolder = folder();
            r.mailPath = store.mailPath();
            r.settingsPath = folder() + "Data/";
            r.programFolder = folder() + "program/";
            return r;
        }
    };

    // Fills the profile with the cases a backup can get wrong: names outside ASCII, a folder
    // without files, a link file, an executable, and a key that has to stay behind.
    static void fillProfile(Profile &p)
    {
        StoreFixture &s = p.store;
        QVERIFY(!s.download(s.inbox(), StoreFixture::message("First")).isEmpty());
        // The literal is split because a hex escape swallows every hex digit after it: joined,
        // \x9f and the letter e would be read as one value too large for a char.
        QVERIFY(!s.download(s.inbox(), StoreFixture::message("Gr\xc3\xbc\xc3\x9f" "e")).isEmpty());
        const int drafts = s.dm->EnsureFolder(QStringLiteral("Entw\u00fcrfe \u00c4rger\\"));
        QVERIFY(!s.download(drafts, StoreFixture::message("In a folder with a non-ASCII name")).isEmpty());
        // The link made below takes the first message of this folder, so the folder needs at least
        // one row.
        QVERIFY(s.dm->AddReceivedMessage(s.download(drafts, StoreFixture::message("Filed")), drafts).messageId > 0);
        // No file carries this folder into an archive, so it survives only if the backup lists
        // folders as well.
        s.dm->EnsureFolder(QStringLiteral("Empty\\"));
        // A Search result link names a message of another folder.
        const QString linked = s.dm->folderMessages(drafts).first().mailFile;
        // The link is a small file whose UTF-8 text is the folder path followed by the file name
        // of the message. It has to come back as that text, not as the message it names.
        WriteFile(s.dm->folderDirectory(s.folder(RequiredFolderKind::SearchResult)) + "000004" "20030701105237000" "00.kvf",
                  QStringLiteral("Entw\u00fcrfe \u00c4rger\\%1").arg(linked).toUtf8());
        // The two paths hold only for this profile and must not reach a restored one; WorkOffLine
        // is there as a setting that must.
        WriteFile(p.folder() + "SysVar.ini",
                  "[Database]\nMailPath=" + s.mailPath().toUtf8() + "\nSettingsPath=" + p.folder().toUtf8()
                      + "Data/\n[General]\nWorkOffLine=0\n");
        WriteFile(p.folder() + "Passwords.key", "secret key bytes");
        WriteFile(p.folder() + "Passwords.id", "profile-id");
        WriteFile(p.folder() + "program/korvomail", "#!program");
        // A file written by QFile is not executable by default. The owner's execute bit is what
        // `selection` expects to find recorded in the manifest.
        QFile::setPermissions(p.folder() + "program/korvomail", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        WriteFile(p.folder() + "program/help/index.html", "<p>help</p>");
    }

    // Restores into a plain folder and returns an empty string on success. An abort comes back as
    // text, while a refused archive leaves as a KorvoError for the caller to catch. Verifying
    // first means a bad archive is turned away before anything is extracted.
    static QString Restore(const QString &archive, const QString &folder)
    {
        BackupReader reader;
        reader.open(archive);
        std::atomic<bool> abort{false};
        if (!reader.verify(abort))
            return QStringLiteral("verify aborted");
        RestoreTarget target;
        target.folder = folder;
        if (!reader.extract(target, abort))
            return QStringLiteral("extract aborted");
        return QString();
    }

private slots:
    void roundTripRestoresEveryFileOfTheStore()
    {
        Profile p;
        fillProfile(p);
        QTemporaryDir out;
        const QString archive = out.filePath("backup.zip");
        std::atomic<bool> abort{false};
        BackupManifest manifest;
        {
            // The writer is gone before the folder is examined, so its manifest is copied out
            // first.
            BackupWriter writer(p.request(BackupBits::Mails | BackupBits::Settings, archive));
            QCOMPARE(writer.write(abort), BackupWriter::Result::Done);
            manifest = writer.manifest();
        }
        // Only its owner may read it: it holds the whole mail store.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Masking leaves just the group and other bits: 0600 gives nothing, 0640 would leave the
        // group's read bit and fail.
        QCOMPARE(QFileInfo(archive).permissions() & others, QFileDevice::Permissions());
        // A plain ZIP archive, nothing that runs.
        QVERIFY(ReadAll(archive).startsWith("PK\x03\x04"));
        // The archive stands alone in its folder, with no working file beside it.
        QCOMPARE(filesBelow(out.path()), QStringList{"/backup.zip"});

        // Another reader of ZIP files opens it.
        QProcess python;
        // testzip reads every entry and returns the name of the first bad one, or None when all
        // checksums fit. The test needs python3 on the path.
        python.start("python3", {"-c", "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())", archive});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("None"));

        QTemporaryDir restored;
        QCOMPARE(Restore(archive, restored.path()), QString());
        const QString mails = restored.path() + "/Mails/";
        for (const QString &file : filesBelow(p.store.mailPath())) {
            // The database and its side files are left out of the byte comparison, since SQLite
            // can store the same rows in different bytes. The integrity check and the row counts
            // below cover them.
            if (file == "Mail.db" || file.startsWith("Mail.db-"))
                continue;
            QCOMPARE(ReadAll(mails + file), ReadAll(p.store.mailPath() + file));
        }
        QVERIFY(QFileInfo(mails + "Empty").isDir());
        QVERIFY(QFileInfo(mails + "Search result").isDir());
        // Exactly the one link that fillProfile made.
        QCOMPARE(filesBelow(mails + "Search result/").size(), 1);
        QCOMPARE(integrityOf(mails + "Mail.db"), QString("ok"));
        QCOMPARE(integrityOf(restored.path() + "/Data/Settings.db"), QString("ok"));

        // The profile's settings come without the database folders, and never the key.
        const QByteArray ini = ReadAll(restored.path() + "/SysVar.ini");
        QVERIFY(!ini.contains("MailPath") && !ini.contains("SettingsPath"));
        QVERIFY(ini.contains("WorkOffLine=0"));
        QVERIFY(!QFile::exists(restored.path() + "/Passwords.key"));
        QCOMPARE(ReadAll(restored.path() + "/Passwords.id"), QByteArray("profile-id"));
        QVERIFY(manifest.passwordNote.contains("asks for each password again"));

        // The restored store opens with every row naming its file.
        TDM1 dm;
        // Both paths are set before Start, so that it opens the restored databases.
        dm.setMailPath(mails);
        dm.setSettingsPath(restored.path() + "/Data/");
        dm.Start();
        QCOMPARE(dm.folderMessages(dm.folderIdOfPath(QStringLiteral("Entw\u00fcrfe \u00c4rger\\"))).size(),
                 p.store.dm->folderMessages(p.store.dm->folderIdOfPath(QStringLiteral("Entw\u00fcrfe \u00c4rger\\"))).size());
        QVERIFY(dm.folderIdOfPath(QStringLiteral("Empty\\")) >= 0);
        // Walks all folders rather than the few filled above, so a row whose file was not restored
        // is found wherever it is.
        for (const TMailFolderData &folder : dm.folderList())
            for (const MailRow &row : dm.folderMessages(folder.Id))
                QVERIFY2(QFile::exists(dm.messageFilePath(row)), qPrintable(row.mailFile));
    }

    // The same open reader is asked before and after a restore, so its answer must come from the
    // disk at the time of the call and not from when the archive was opened.
    void restoreAsksBeforeReplacing()
    {
        Profile p;
        fillProfile(p);
        QTemporaryDir out;
        const QString archive = out.filePath("b.zip");
        std::atomic<bool> abort{false};
        QCOMPARE(BackupWriter(p.request(BackupBits::Mails, archive)).write(abort), BackupWriter::Result::Done);
        QTemporaryDir restored;
        BackupReader reader;
        reader.open(archive);
        RestoreTarget target;
        target.folder = restored.path();
        QVERIFY(reader.existingFiles(target).isEmpty());
        QCOMPARE(Restore(archive, restored.path()), QString());
        // A mail-only backup puts the mail database straight into the folder.
        QVERIFY(QFile::exists(restored.path() + "/Mail.db"));
        QVERIFY(reader.existingFiles(target).contains(restored.path() + "/Mail.db"));

        // Restored into a profile, each part goes where that profile keeps it; the program
        // never goes into a profile.
        RestoreTarget profile;
        profile.mailPath = restored.path() + "/elsewhere/";
        // Destinations come in the order of the manifest's entries, so the two first ones belong
        // together. A mail-only archive has no Mails/ prefix, and its paths follow mailPath
        // directly.
        QCOMPARE(reader.destinations(profile).first(), profile.mailPath + reader.manifest().entries.first().path);
    }

    // Mails alone (1) and settings alone (2) lie at the top of the archive; the other sums use
    // Mails/ and Data/, as in 3 = 1 + 2. Program files lie at the top either way. A trailing slash
    // marks a folder entry.
    void selection_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mails");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("someEntries");
        QTest::addColumn<QStringList>("absentEntries");
        QTest::newRow("mails") << 1 << "/b/KorvoMailMailBck.zip" << "" << "" << QStringList{"Mail.db", "Inbox/", "Empty/"}
                               << QStringList{"Settings.db", "SysVar.ini", "korvomail", "Mails/Mail.db"};
        QTest::newRow("settings") << 2 << "/b/KorvoMailSettingBck.zip" << "" << "" << QStringList{"Settings.db", "SysVar.ini", "Passwords.id"}
                                  << QStringList{"Mail.db", "Passwords.key", "korvomail"};
        QTest::newRow("mails and settings") << 3 << "/b/KorvoMailMailSettingBck.zip" << "Mails/" << "Data/"
                                            << QStringList{"Mails/Mail.db", "Mails/Inbox/", "Data/Settings.db", "SysVar.ini"}
                                            << QStringList{"korvomail", "Passwords.key"};
        QTest::newRow("program") << 4 << "/b/KorvoMailExeBck.zip" << "Mails/" << "Data/" << QStringList{"korvomail", "help/index.html"}
                                 << QStringList{"Mails/Mail.db", "SysVar.ini"};
        QTest::newRow("mails and program") << 5 << "/b/KorvoMailMailExeBck.zip" << "Mails/" << "Data/"
                                           << QStringList{"Mails/Mail.db", "korvomail"} << QStringList{"Data/Settings.db"};
        QTest::newRow("everything") << 7 << "/b/KorvoMailFullBck.zip" << "Mails/" << "Data/"
                                    << QStringList{"Mails/Mail.db", "Data/Settings.db", "SysVar.ini", "korvomail"}
                                    << QStringList{"Passwords.key"};
    }

    void selection()
    {
        QFETCH(int, bits);
        QFETCH(QString, fileName);
        // Only the folder of the old path is kept: with bits 1, "/b/old name.zip" turns into
        // "/b/KorvoMailMailBck.zip".
        QCOMPARE(backupFileName(backupFolderPart("/b/old name.zip"), bits), fileName);
        QTEST(destinationsOf(bits).mails, "mails");
        QTEST(destinationsOf(bits).settings, "settings");

        Profile p;
        fillProfile(p);
        QTemporaryDir out;
        std::atomic<bool> abort{false};
        BackupWriter writer(p.request(bits, out.filePath("b.zip")));
        QCOMPARE(writer.write(abort), BackupWriter::Result::Done);
        QStringList paths;
        for (const BackupManifest::Entry &e : writer.manifest().entries) {
            paths << e.path;
            // A SHA-256 sum has 32 bytes, hence 64 hex digits. Folder entries have no content and
            // are exempt.
            QVERIFY2(e.isFolder() || e.sha256.size() == 64, qPrintable(e.path));
        }
        QFETCH(QStringList, someEntries);
        QFETCH(QStringList, absentEntries);
        for (const QString &entry : someEntries)
            QVERIFY2(paths.contains(entry), qPrintable(entry));
        for (const QString &entry : absentEntries)
            QVERIFY2(!paths.contains(entry), qPrintable(entry));
        // Without the program among the bits there is no such entry and the loop checks nothing.
        for (const BackupManifest::Entry &e : writer.manifest().entries)
            if (e.path == "korvomail")
                QVERIFY(e.executable);
    }

    void noSelectionMakesNoBackup()
    {
        // With no bits there is no name to build, and the folder comes back unchanged.
        QCOMPARE(backupFileName("/b/", 0), QString("/b/"));
        Profile p;
        QTemporaryDir out;
        std::atomic<bool> abort{false};
        // The refusal is an exception, not a Result, and it must come without an archive having
        // been started.
        QVERIFY_THROWS_EXCEPTION(KorvoError, BackupWriter(p.request(0, out.filePath("b.zip"))).write(abort));
        QVERIFY(filesBelow(out.path()).isEmpty());
    }

    void abortLeavesNoFile_data()
    {
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("before the archive is written") << true;
        QTest::newRow("while it is written") << false;
    }

    void abortLeavesNoFile()
    {
        QFETCH(bool, beforeStart);
        Profile p;
        fillProfile(p);
        // Enough data for several progress reports.
        const QByteArray big(3 << 20, 'x');
        // Four files of 3 MiB make 12 MiB, enough for the writer to be still at work when the
        // first report sets the flag.
        for (int i = 0; i < 4; ++i)
            WriteFile(p.store.mailPath() + QStringLiteral("Inbox/big%1.bin").arg(i), big);
        QTemporaryDir out;
        std::atomic<bool> abort{beforeStart};
        int reports = 0;
        const BackupRequest request = p.request(BackupBits::Mails | BackupBits::Settings, out.filePath("b.zip"));
        {
            BackupWriter writer(request);
            // The first report raises the flag, and no second one may follow. With the flag up
            // from the start there may be no report at all, hence the bound of one below.
            const BackupWriter::Result result = writer.write(abort, [&](qint64, qint64) {
                ++reports;
                abort = true;
            });
            QCOMPARE(result, BackupWriter::Result::Aborted);
            QVERIFY(reports <= 1);
            // Checked while the writer still exists: the partial archive must be gone when write
            // returns, not only when the writer is destroyed.
            QCOMPARE(filesBelow(out.path()), QStringList());
        }
        // Once the writer is gone, nothing of the backup's own is left in the store either.
        QVERIFY(QDir(p.store.mailPath()).entryList({".~backup-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
        // The next backup is whole, whatever an earlier one left.
        QDir(p.store.mailPath()).mkdir(".~backup-left");
        // Still set from the aborted run; left so, the next backup would abort too.
        abort = false;
        BackupWriter writer(request);
        QCOMPARE(writer.write(abort), BackupWriter::Result::Done);
        QVERIFY(!QFile::exists(p.store.mailPath() + ".~backup-left"));
        QCOMPARE(filesBelow(out.path()), QStringList{"/b.zip"});
    }

    void restoreRefusesAnUntrustworthyArchive_data()
    {
        QTest::addColumn<QList<HandEntry>>("entries");
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("reason");
        // A sound entry goes into each row, so a restore that wrote before checking everything
        // would leave a file behind.
        const HandEntry good{"Inbox/a.kvf", "Subject: a\r\n\r\nbody\r\n"};
        const HandEntry up{"../x", "escaped"};
        const HandEntry absolute{"/tmp/korvo-absolute", "escaped"};
        const HandEntry link{"Inbox/link", "/etc/passwd", true};
        const HandEntry stranger{"Inbox/extra.kvf", "not listed"};
        QTest::newRow("parent folder") << QList<HandEntry>{good, up} << manifestFor({good}) + "file M "
                + QCryptographicHash::hash(up.data, QCryptographicHash::Sha256).toHex() + " 7 ../x\n" << "damaged";
        // Here the manifest is sound and the archive holds one entry too many. In the row above,
        // the manifest itself lists the path, with the right checksum and size 7, and is refused
        // as damaged.
        QTest::newRow("parent folder, not listed") << QList<HandEntry>{good, up} << manifestFor({good}) << "outside the restore folder";
        QTest::newRow("absolute path") << QList<HandEntry>{good, absolute} << manifestFor({good}) << "outside the restore folder";
        // Listed with a matching checksum, so nothing but its being a link can stop it.
        QTest::newRow("link") << QList<HandEntry>{good, link} << manifestFor({good, link}) << "is a link";
        QTest::newRow("bad checksum") << QList<HandEntry>{good} << manifestFor({good}, good.name) << "does not match its checksum";
        QTest::newRow("unknown entry") << QList<HandEntry>{good, stranger} << manifestFor({good}) << "not in its list of contents";
        QTest::newRow("missing entry") << QList<HandEntry>{good} << manifestFor({good, stranger}) << "is missing";
        QTest::newRow("no manifest") << QList<HandEntry>{good} << QByteArray() << "no list of contents";
        // The sound entry is not listed here either, so the expected reason also shows that the
        // format is looked at before the contents are compared.
        QTest::newRow("newer format") << QList<HandEntry>{good} << QByteArray("KorvoMail backup\nformat 9\nwhat 1\n") << "newer Korvo Mail";
    }

    void restoreRefusesAnUntrustworthyArchive()
    {
        QFETCH(QList<HandEntry>, entries);
        QFETCH(QByteArray, manifest);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString archive = dir.filePath("hostile.zip");
        // An empty manifest column means an archive without one. Otherwise it goes in last, so the
        // reader has to find it by name.
        if (!manifest.isEmpty())
            entries.append({BackupManifest::EntryName, manifest});
        writeZip(archive, entries);
        QTemporaryDir target;
        QString error;
        // If Restore returns without throwing, `error` stays empty and the check for the reason
        // fails.
        try {
            Restore(archive, target.path() + "/in");
        } catch (const KorvoError &e) {
            error = e.message();
        }
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Not even the target folder may have been made, so the refusal has to come before
        // extraction begins.
        QVERIFY(!QFile::exists(target.path() + "/in"));
        QVERIFY(!QFile::exists("/tmp/korvo-absolute"));
    }

    // A shell script in place of an archive must be refused in open or verify, before the target
    // folder exists.
    void restoreRefusesWhatIsNoArchive()
    {
        QTemporaryDir dir;
        WriteFile(dir.filePath("not.zip"), "#!/bin/sh\necho hello\n");
        QVERIFY_THROWS_EXCEPTION(KorvoError, Restore(dir.filePath("not.zip"), dir.filePath("in")));
        QVERIFY(!QFile::exists(dir.filePath("in")));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(BackupTest)
#include "tst_backup.moc"
