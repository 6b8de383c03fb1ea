// The program's command line without a display: each command run as a person or a script
// would run the built program, with no DISPLAY and no Qt platform named.

#include "SetAsideFixture.h"
#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "shell/SingleInstance.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"

#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// What one run of the program left behind.
struct Run
{
    // The program's exit code; -1 if it did not finish in time and -2 if it crashed, so neither
    // can be mistaken for a status the program chose.
    int status = -1;
    QString out;
    QString err;
};

} // namespace

// Each test goes through korvomail(), which starts the built program as a child process and waits
// for it. Profiles are made in the test's own process and closed before the child opens them;
// results are read from the exit code, the two output streams and the files left on disk.
class BackupCommandTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime; // the single-instance lock of these runs, apart from a real session's

    // Runs the program to its end and returns its status and output. `typed` is what a person
    // would enter, with its newline; when it is empty, the program gets no terminal at all.
    Run korvomail(const QStringList &arguments, int timeoutMs = 60000, const QByteArray &typed = {})
    {
        // Starts from the real environment, so that the program still finds its libraries and the
        // user's locale, and then takes out what could lead it to a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        QProcess process;
        process.setProcessEnvironment(env);
        // No terminal: a question is answered with no. Typed answers come from a terminal
        // of the test's own.
        const int terminal = typed.isEmpty() ? -1 : posix_openpt(O_RDWR | O_NOCTTY);
        // Stays -1 when there is no terminal, which tells Closer to leave it alone.
        int answerEnd = -1;
        if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0) {
            // The test keeps the child's side open as well, so it is already in use while the
            // answer is written. O_NOCTTY stops the terminal from becoming the test's own
            // controlling terminal.
            answerEnd = ::open(ptsname(terminal), O_RDWR | O_NOCTTY);
            process.setStandardInputFile(QString::fromLocal8Bit(ptsname(terminal)));
            // The answer is typed before the program starts and waits in the terminal until it is
            // read. The newline in "y\n" completes the line; without it the program would go on
            // waiting.
            if (::write(terminal, typed.constData(), size_t(typed.size())) != typed.size())
                qWarning("could not type the answer");
        } else {
            // Reading from the null device ends at once, so a question cannot hang the run.
            process.setStandardInputFile(QProcess::nullDevice());
        }
        // Closes both ends on either return path. It lives until the function ends, after the
        // child has finished, because closing the test's end earlier would hang up the child's
        // terminal.
        struct Closer { int a, b; ~Closer() { if (a >= 0) ::close(a); if (b >= 0) ::close(b); } } closer{terminal, answerEnd};
        process.start(QStringLiteral(KORVO_BINARY_DIR "/src/korvomail"), arguments);
        Run run;
        if (!process.waitForFinished(timeoutMs)) {
            // The second wait collects the killed child, so that the QProcess is not destroyed
            // while its process still runs.
            process.kill();
            process.waitForFinished();
            run.err = QStringLiteral("timed out");
            return run;
        }
        // exitCode() means something only after a normal exit, hence the separate value for a
        // crash.
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // A profile whose store holds mail in two folders and an empty one, made and closed again.
    static void makeProfile(const QString &folder)
    {
        // Local on purpose: the store closes when the function returns, before the program opens
        // the same databases.
        TDM1 dm;
        startStore(dm, folder);
        for (const QByteArray subject : {"One", "Two"})
            dm.StoreMessage(StoreFixture::message(subject), dm.requiredFolderId(RequiredFolderKind::Inbox), 0, 16777215);
        // The accents make the folder's name on disk and in the archive go through an encoding.
        const int work = dm.EnsureFolder(QStringLiteral("R\u00e9sum\u00e9s\\"));
        dm.StoreMessage(StoreFixture::message("Three"), work, 0, 16777215);
        dm.EnsureFolder(QStringLiteral("Empty\\"));
    }

    // Paths are cut by the length of `folder`, so it has to end in a slash for the results to come
    // without one.
    static QStringList filesBelow(const QString &folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(folder.size());
        files.sort();
        return files;
    }

    // An unreadable file gives "<missing>" rather than nothing, so it cannot be taken for an empty
    // one.
    static QByteArray ReadAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void helpListsEveryOption()
    {
        const Run run = korvomail({"--help"});
        QCOMPARE(run.status, 0);
        for (const char *option : {"--profile", "--mailto", "--open", "--raise", "--wizard", "--import", "--folder",
                                   "--backup", "--what", "--restore", "--to", "--send-receive", "--help"})
            QVERIFY2(run.out.contains(QLatin1String(option)), option);
    }

    // Status 2 stands for a command line that is refused as it is, status 1 for a valid command
    // that then fails.
    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "Unknown option --bogus";
        // The import before the bad option must not start: the error names --fast, not the mailbox
        // /x that cannot be opened.
        QTest::newRow("unknown option beside a good one") << QStringList{"--import", "mbox", "/x", "--folder", "A", "--fast"}
                                                          << 2 << "Unknown option --fast";
        // The parts add up to 1 + 2 + 4 = 7 at most, so 9 is no selection.
        QTest::newRow("bits out of range") << QStringList{"--backup", "/tmp/x.zip", "--what", "9"} << 2 << "--what takes";
        QTest::newRow("import of a missing mailbox") << QStringList{"--import", "mbox", "/nonexistent", "--folder", "Old"}
                                                     << 1 << "Can not open /nonexistent";
        QTest::newRow("restore of no backup") << QStringList{"--restore", "/nonexistent/b.zip", "--to", "/nonexistent/in"}
                                              << 1 << "cannot be restored";
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir profile;
        // The profile option comes first and names an empty temporary folder, which keeps the runs
        // away from the user's own profile.
        const Run run = korvomail(QStringList{"--profile", profile.path()} + arguments);
        QTEST(run.status, "status");
        QFETCH(QString, error);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
    }

    // Imports two messages into a folder that the profile does not have yet, so the import has to
    // create it.
    void importsAMailboxWithoutADisplay()
    {
        QTemporaryDir profile;
        makeProfile(profile.path());
        QTemporaryDir in;
        QFile box(in.filePath("box"));
        QVERIFY(box.open(QIODevice::WriteOnly));
        // In the mboxrd format a line beginning with "From " separates messages, and body lines
        // that look like one carry an extra ">". The second body must therefore lose exactly one
        // ">", and the blank line before the second separator does not belong to the first body.
        box.write("From a@example.org Thu Dec 17 10:00:00 2026\nFrom: a@example.org\nSubject: one\n\nbody one\n\n"
                  "From a@example.org Thu Dec 17 10:01:00 2026\nFrom: a@example.org\nSubject: two\n\n>From here\n");
        // Closed before the run, since buffered data would not yet be visible to the other
        // process.
        box.close();
        // The backslash separates folder levels, so Old\Kept is looked for below as
        // Mails/Old/Kept/.
        const Run run = korvomail({"--profile", profile.path(), "--import", "mboxrd", box.fileName(), "--folder", "Old\\Kept"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains("Imported 2 mails."), qPrintable(run.out));
        const QStringList files = filesBelow(profile.path() + "/Mails/Old/Kept/");
        QCOMPARE(files.size(), 2);
        QStringList bodies;
        // Drops everything up to the first blank line, which ends the headers: from a message with
        // "Subject: one", a blank line and "body one", the last line remains.
        for (const QString &file : files)
            bodies << QString::fromLatin1(ReadAll(profile.path() + "/Mails/Old/Kept/" + file)).section("\n\n", 1);
        // The names of the stored files need not follow the order of the mailbox. Sorted, the
        // capital F comes before the small b.
        bodies.sort();
        QCOMPARE(bodies, QStringList({"From here\n", "body one\n"}));
    }

    void backupAndRestore()
    {
        QTemporaryDir profile;
        makeProfile(profile.path());
        QTemporaryDir out;
        const QString archive = out.filePath("mail.zip");
        // 3 = 1 + 2, mails and settings, which puts them under Mails/ and Data/ in the archive.
        Run run = korvomail({"--profile", profile.path(), "--backup", archive, "--what", "3"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains("Backup: 100%") && run.out.contains("DONE"), qPrintable(run.out));
        QVERIFY(run.out.contains("asks for each password again"));

        const QString restored = out.filePath("restored");
        // With --to no profile is named: the archive is unpacked into a folder that does not exist
        // yet.
        run = korvomail({"--restore", archive, "--to", restored});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY(run.out.contains("Checking: 100%"));
        const QString mails = profile.path() + "/Mails/";
        const QStringList files = filesBelow(mails);
        // value(0) is an empty string when the folder has no files. The path would then end in a
        // slash, which is no file in the list, so the check fails instead of passing by accident.
        QVERIFY(files.contains(QStringLiteral("R\u00e9sum\u00e9s/")
                               + QDir(mails + QStringLiteral("R\u00e9sum\u00e9s")).entryList(QDir::Files).value(0)));
        // The databases are left out because the program may write to them; the messages must
        // match byte for byte.
        for (const QString &file : files)
            if (!file.startsWith("Mail.db"))
                QCOMPARE(ReadAll(restored + "/Mails/" + file), ReadAll(mails + file));
        QVERIFY(QFileInfo(restored + "/Mails/Empty").isDir());

        // Asked whether to replace what is there, with nobody to answer: nothing changes.
        QFile::remove(restored + "/Data/Settings.db");
        // Runs without a terminal, so the question about replacing files gets a no.
        run = korvomail({"--restore", archive, "--to", restored});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("Nothing was restored"), qPrintable(run.err));
        // The file removed above is the probe: a restore that had gone ahead, even in part, could
        // have put it back.
        QVERIFY(!QFile::exists(restored + "/Data/Settings.db"));
    }

    void restoreIntoAProfile()
    {
        QTemporaryDir source;
        makeProfile(source.path());
        QTemporaryDir out;
        const QString archive = out.filePath("mail.zip");
        // Without --what the backup holds mails and settings, as both databases turning up in the
        // target show.
        QCOMPARE(korvomail({"--profile", source.path(), "--backup", archive}).status, 0);

        // Into a new profile: the settings file its start writes is no reason to ask, and
        // each part goes where the profile keeps it, its folders written into its settings.
        QTemporaryDir target;
        const Run run = korvomail({"--profile", target.path(), "--restore", archive});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY(QFile::exists(target.filePath("Mails/Mail.db")));
        QVERIFY(QFile::exists(target.filePath("Data/Settings.db")));
        QVERIFY(QFileInfo(target.filePath("Mails/Empty")).isDir());
        // The path written must be that of the target; the source profile's path would lead the
        // restored profile to the wrong store.
        const QByteArray settings = ReadAll(target.filePath("SysVar.ini"));
        QVERIFY2(settings.contains("MailPath=" + target.filePath("Mails/").toUtf8()), settings.constData());
    }

    void restoreOverAProfileSetsAsideWhatTheBackupDoesNotHold()
    {
        QTemporaryDir profile;
        makeProfile(profile.path());
        QTemporaryDir out;
        const QString archive = out.filePath("mail.zip");
        QCOMPARE(korvomail({"--profile", profile.path(), "--backup", archive}).status, 0);
        const QString mails = profile.filePath("Mails/");
        // Added after the backup was made, so the archive cannot hold them and the restore has to
        // deal with them separately.
        const QMap<QString, QByteArray> extras = SetAsideFixture::addExtras(mails);

        // The typed y confirms the question, so this restore goes through where the one without a
        // terminal stopped.
        const Run run = korvomail({"--profile", profile.path(), "--restore", archive}, 60000, "y\n");
        QVERIFY2(run.status == 0, qPrintable(run.err));
        // One text serves twice: "would be" in the question on the error stream, "were" in the
        // report on the output. It stops in the middle of the folder's name because the rest
        // differs from run to run.
        const QString moved = "2 files and 3 folders that are not in the backup %1 moved to " + profile.filePath("Replaced by restore ");
        QVERIFY2(run.err.contains(moved.arg("would be")), qPrintable(run.err));
        QVERIFY2(run.out.contains(moved.arg("were")), qPrintable(run.out));
        SetAsideFixture::Verify(archive, mails, profile.filePath("Data/"), profile.path(), extras);
    }

    void passwordsAreAskedForAgainAfterARestore()
    {
        QTemporaryDir source;
        makeProfile(source.path());
        {
            // The block closes the store before the backup runs in another process.
            TDM1 dm;
            startStore(dm, source.path());
            // Uses the key file in the source profile, the very file that must be absent from the
            // restored one.
            PasswordProtector protector(source.filePath(PasswordProtector::defaultKeyFileName()));
            AccountRecord account;
            account.name = QStringLiteral("Kept");
            account.serverType = QStringLiteral("POP3");
            account.pop3 = QStringLiteral("127.0.0.1");
            account.pop3Account = QStringLiteral("someone");
            account.pop3Password = QStringLiteral("stored secret");
            account.incomingSecurity = SecurityMode::None;
            account.incomingPort = 1; // never reached: the account is left out first
            account.userMailAddress = QStringLiteral("someone@example.org");
            saveAccount(dm.settingsConnection(), account, protector);
        }
        QTemporaryDir out;
        const QString archive = out.filePath("mail.zip");
        QCOMPARE(korvomail({"--profile", source.path(), "--backup", archive}).status, 0);
        QVERIFY(!ReadAll(archive).contains("stored secret"));

        // The key of the passwords stayed behind: the restored profile has the account but
        // must ask for its password, and with no terminal to ask on it leaves it out.
        QTemporaryDir target;
        QCOMPARE(korvomail({"--profile", target.path(), "--restore", archive}).status, 0);
        QVERIFY(!QFile::exists(target.filePath(PasswordProtector::defaultKeyFileName())));
        // Allowed two minutes instead of one, as for the other run that deals with mail servers.
        const Run run = korvomail({"--profile", target.path(), "--send-receive"}, 120000);
        // Leaving out an account counts as a failure of the run, so a script notices it.
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("The password of Kept is not stored"), qPrintable(run.err));
    }

    void waitsForNoRunningInstance()
    {
        QTemporaryDir profile;
        makeProfile(profile.path());
        // Takes the lock in the same folder that korvomail() hands to the program as
        // XDG_RUNTIME_DIR, so the program finds it held. The object has to live until the run is
        // over.
        SingleInstance running(m_runtime.path());
        QCOMPARE(running.Acquire(), SingleInstance::Role::First);
        QTemporaryDir out;
        const Run run = korvomail({"--profile", profile.path(), "--backup", out.filePath("b.zip")});
        // The program must give up at once: had it waited for the lock, the run would have timed
        // out with status -1.
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("Korvo Mail is running"), qPrintable(run.err));
        QVERIFY(filesBelow(out.path()).isEmpty());
    }

    // Receives over POP3 from a real server with two accounts, of which only one can log in
    // unattended.
    void sendReceiveAgainstDovecot()
    {
        korvo::test::TestEnv env;
        QVERIFY2(env.isValid(), qPrintable(env.errorString()));
        const auto user = env.addUser(QStringLiteral("cmdline"));
        QVERIFY2(user, qPrintable(env.errorString()));
        // Empties the mailbox first, so that the single message put into it makes the count of new
        // mails below exact.
        QVERIFY(env.resetUser(user->name));
        QVERIFY(env.putMessage(user->name, StoreFixture::message("Over the command line")));

        QTemporaryDir profile;
        makeProfile(profile.path());
        {
            TDM1 dm;
            startStore(dm, profile.path());
            PasswordProtector protector(profile.filePath(PasswordProtector::defaultKeyFileName()));
            AccountRecord stored;
            stored.name = QStringLiteral("Stored");
            stored.serverType = QStringLiteral("POP3");
            stored.pop3 = env.host();
            stored.pop3Account = user->name;
            stored.pop3Password = user->password;
            stored.incomingSecurity = SecurityMode::None;
            stored.incomingPort = env.port(QStringLiteral("pop3"));
            stored.userMailAddress = QStringLiteral("user@example.org");
            saveAccount(dm.settingsConnection(), stored, protector);
            // A password that is not kept is asked for; without a terminal the account is left out.
            AccountRecord asked = stored;
            // Without this the copy would carry the id of the first account; with 0 it is saved as
            // an account of its own, and both names appear in the output of the run.
            asked.id = 0;
            asked.name = QStringLiteral("Typed");
            // The password is neither kept nor present, so the program would have to ask for it.
            asked.pop3KeepPassword = false;
            asked.pop3Password.clear();
            saveAccount(dm.settingsConnection(), asked, protector);
        }
        const Run run = korvomail({"--profile", profile.path(), "--send-receive"}, 120000);
        // The run fails because one account was left out, yet the other must still have been
        // received, as the output checks show.
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("The password of Typed is not stored"), qPrintable(run.err));
        QVERIFY2(run.out.contains("Receiving from Stored"), qPrintable(run.out));
        QVERIFY2(run.out.contains("1 new mails."), qPrintable(run.out));

        TDM1 dm;
        startStore(dm, profile.path());
        const QList<MailRow> inbox = dm.folderMessages(dm.requiredFolderId(RequiredFolderKind::Inbox));
        // One and Two from makeProfile and the message just received; Three lies in another
        // folder.
        QCOMPARE(inbox.size(), 3);
        QCOMPARE(inbox.last().subject, QStringLiteral("Over the command line"));
    }
};

// The test itself needs no display either, so it can run where the program is meant to.
QTEST_GUILESS_MAIN(BackupCommandTest)
#include "tst_backupcommand.moc"
