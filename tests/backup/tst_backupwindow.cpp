// The Backup and Restore backup windows, driven by keys and clicks offscreen.

#include "SetAsideFixture.h"
#include "backup/BackupReader.h"
#include "backup/BackupWriter.h"
#include "backup/ui/BackupWindow.h"
#include "backup/ui/RestoreWindow.h"
#include "common/StoreFixture.h"
#include "shell/SysVar.h"

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

// Drives the backup and restore windows with simulated keys and clicks against a real mail store
// in a temporary profile, then checks the archive, the folders on disk and the texts the windows
// show. Each test builds its own Profile, opens a window on its settings, finds widgets by object
// name and polls lblResult, because the work goes on after the click on btnOK returns. A message
// box holds up the click that opened it, so the timer that answers it has to be armed before that
// click.
class BackupWindowTest : public QObject
{
    Q_OBJECT

private:
    struct Profile
    {
        StoreFixture store;
        // Must stay below store: members are initialised in declaration order, and settingsFor
        // reads the store's paths.
        Settings settings = settingsFor(store);
        Profile()
        {
            // This one message is why the restore test later expects exactly one file in the
            // restored Inbox.
            store.download(store.inbox(), StoreFixture::message("Kept safe"));
        }
    };

    template <typename T>
    static T *child(QWidget &window, const char *name)
    {
        // The search covers nested children too. A missing name ends the whole run through qFatal,
        // so callers use the result without a null check.
        T *found = window.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s", name);
        return found;
    }

    // Clears and fills the field through key events rather than setText, so the window reacts as
    // it does to a user, including to each partly typed text.
    static void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    static void toggle(QCheckBox *box)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }

    // Answers the next message box with its default button, and says what it asked.
    static void answerNextMessageBox(QString *text)
    {
        // A zero timer fires in the next event loop to run, which is the message box's own. If no
        // box is up by then, the text stays empty and the caller's check on it fails.
        QTimer::singleShot(0, [text] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                *text = box->text();
                box->accept();
            }
        });
    }

private slots:
    // Walks through the selections. Mails and settings start ticked and cbExe does not, so two
    // toggles leave nothing selected, and toggling all three boxes then selects everything.
    void fileNameFollowsTheSelection()
    {
        Profile p;
        TfrmBackup window(p.settings);
        window.show();
        auto *name = child<QLineEdit>(window, "edFileName");
        QCOMPARE(name->text(), QDir::homePath() + "/KorvoMailMailSettingBck.zip");
        // The next toggle keeps the typed folder, /backups/, but replaces mine.zip with the name
        // that suits the selection.
        typeInto(name, "/backups/mine.zip");
        toggle(child<QCheckBox>(window, "cbMails"));
        QCOMPARE(name->text(), QString("/backups/KorvoMailSettingBck.zip"));
        toggle(child<QCheckBox>(window, "cbSettings"));
        QCOMPARE(name->text(), QString("/backups/"));
        QVERIFY(!child<QPushButton>(window, "btnOK")->isEnabled());
        for (const char *box : {"cbMails", "cbSettings", "cbExe"})
            toggle(child<QCheckBox>(window, box));
        QCOMPARE(name->text(), QString("/backups/KorvoMailFullBck.zip"));
        QVERIFY(child<QPushButton>(window, "btnOK")->isEnabled());
    }

    void backupWrittenFromTheWindow()
    {
        Profile p;
        QTemporaryDir out;
        TfrmBackup window(p.settings);
        window.show();
        typeInto(child<QLineEdit>(window, "edFileName"), out.filePath("KorvoMailMailSettingBck.zip"));
        QTest::mouseClick(child<QPushButton>(window, "btnOK"), Qt::LeftButton);
        // No events are processed between the click and these two checks, so the window has to
        // lock its inputs and offer Abort within the click handler itself.
        QVERIFY(!child<QCheckBox>(window, "cbMails")->isEnabled());
        QCOMPARE(child<QPushButton>(window, "btnErrors")->text(), QString("Abort"));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lblResult")->text(), QString("DONE"), 15000);
        // Polled separately, since the boxes may be enabled again only after the label already
        // reads DONE.
        QTRY_VERIFY(child<QCheckBox>(window, "cbMails")->isEnabled());
        QVERIFY(child<QPushButton>(window, "btnErrors")->isHidden());

        BackupReader reader;
        reader.open(out.filePath("KorvoMailMailSettingBck.zip"));
        std::atomic<bool> abort{false};
        QVERIFY(reader.verify(abort));
        // The untouched starting selection, mails and settings, is recorded as 3, the same value
        // the last test puts into its request by hand.
        QCOMPARE(reader.manifest().bits, 3);
        QVERIFY(std::any_of(reader.manifest().entries.cbegin(), reader.manifest().entries.cend(),
                            [](const BackupManifest::Entry &e) { return e.path == "Mails/Mail.db"; }));
    }

    void abortFromTheWindowLeavesNoFile()
    {
        Profile p;
        QFile big(p.store.mailPath() + "Inbox/big.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 16 << 20 is 16,777,216 bytes, enough work for the backup to be still running when the
        // abort click follows.
        big.write(QByteArray(16 << 20, 'x'));
        big.close();
        QTemporaryDir out;
        TfrmBackup window(p.settings);
        window.show();
        typeInto(child<QLineEdit>(window, "edFileName"), out.filePath("b.zip"));
        QTest::mouseClick(child<QPushButton>(window, "btnOK"), Qt::LeftButton);
        // The same button shows "Abort" during a run. Clicking it at once, before any event is
        // processed, leaves the run no chance to report DONE first.
        QTest::mouseClick(child<QPushButton>(window, "btnErrors"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lblResult")->text(), QString("Backup was aborted"), 15000);
        QVERIFY(QDir(out.path()).isEmpty());
        QTRY_VERIFY(child<QPushButton>(window, "btnOK")->isEnabled());
        // QDir::Hidden is needed because names with a leading dot are hidden on Unix; without it
        // the list would be empty even if a work folder remained.
        QVERIFY(QDir(p.store.mailPath()).entryList({".~backup-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    }

    void restoreIntoANewFolderButNotTheRunningProfile()
    {
        Profile p;
        QTemporaryDir out;
        {
            TfrmBackup window(p.settings);
            window.show();
            typeInto(child<QLineEdit>(window, "edFileName"), out.filePath("b.zip"));
            QTest::mouseClick(child<QPushButton>(window, "btnOK"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lblResult")->text(), QString("DONE"), 15000);
        }
        TfrmRestore window(p.settings);
        window.show();
        typeInto(child<QLineEdit>(window, "edArchive"), out.filePath("b.zip"));
        QVERIFY(child<QLabel>(window, "lblSummary")->text().contains("e-mails"));
        auto *ok = child<QPushButton>(window, "btnOK");

        typeInto(child<QLineEdit>(window, "edFolder"), p.settings.profileFolder);
        // The running profile's folder does not disable the button; the refusal comes as a message
        // box after the click, and the empty lblResult shows that no restore ran.
        QVERIFY(ok->isEnabled());
        QString asked;
        answerNextMessageBox(&asked);
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY2(asked.contains("Korvo Mail is using this folder"), qPrintable(asked));
        QVERIFY(child<QLabel>(window, "lblResult")->text().isEmpty());

        typeInto(child<QLineEdit>(window, "edFolder"), out.filePath("new profile"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lblResult")->text(), QString("DONE"), 15000);
        QVERIFY(QFile::exists(out.filePath("new profile/Mails/Mail.db")));
        const QString inbox = out.filePath("new profile/Mails/Inbox/");
        const QStringList restored = QDir(inbox).entryList(QDir::Files);
        QCOMPARE(restored.size(), 1);

        // Into the same folder again it asks first: No keeps what is there, Yes replaces it.
        QFile changed(inbox + restored.first());
        // Keeps the restored bytes, then overwrites the file, so that both keeping and replacing
        // it can be told from its content.
        QVERIFY(changed.open(QIODevice::ReadOnly));
        const QByteArray original = changed.readAll();
        changed.close();
        QVERIFY(changed.open(QIODevice::WriteOnly));
        changed.write("changed since");
        changed.close();
        // No goes first, while the changed file is still there to be kept. The run that Yes starts
        // is awaited after the loop.
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            QString question;
            QTimer::singleShot(0, [&question, answer] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (box && box->objectName() == "msgReplaceFiles") {
                    question = box->text();
                    box->button(answer)->click();
                }
            });
            // The label still reads DONE from the previous restore. Left there, it would fail the
            // check after No and satisfy the wait after Yes before the new run had finished.
            child<QLabel>(window, "lblResult")->clear();
            QTest::mouseClick(ok, Qt::LeftButton);
            QVERIFY2(question.contains("would be replaced"), qPrintable(question));
            if (answer == QMessageBox::No) {
                QVERIFY(child<QLabel>(window, "lblResult")->text().isEmpty());
                QVERIFY(changed.open(QIODevice::ReadOnly));
                QCOMPARE(changed.readAll(), QByteArray("changed since"));
                changed.close();
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lblResult")->text(), QString("DONE"), 15000);
        QVERIFY(changed.open(QIODevice::ReadOnly));
        QCOMPARE(changed.readAll(), original);
    }

    void restoreOverAProfileSetsAsideWhatTheBackupDoesNotHold()
    {
        Profile p;
        QTemporaryDir out;
        const QString archive = out.filePath("b.zip");
        BackupRequest request;
        request.bits = 3;
        request.targetFile = archive;
        request.profileFolder = p.settings.profileFolder;
        request.mailPath = p.settings.Database.MailPath;
        request.settingsPath = p.settings.Database.SettingsPath;
        std::atomic<bool> abort{false};
        // Writes the archive directly and in this thread, so it is complete before the restore
        // window opens.
        QCOMPARE(BackupWriter(request).write(abort), BackupWriter::Result::Done);

        TfrmRestore window(p.settings);
        window.show();
        typeInto(child<QLineEdit>(window, "edArchive"), archive);
        typeInto(child<QLineEdit>(window, "edFolder"), out.filePath("other"));
        auto *ok = child<QPushButton>(window, "btnOK");
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "lblResult")->text(), QString("DONE"), 15000);

        const QString mails = out.filePath("other/Mails/");
        // Added after the first restore, so the archive cannot contain them and the second restore
        // has to move them aside.
        const QMap<QString, QByteArray> extras = SetAsideFixture::addExtras(mails);
        QString question;
        QTimer::singleShot(0, [&question] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->objectName() == "msgReplaceFiles") {
                question = box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY2(question.contains("2 files and 3 folders that are not in the backup would be moved to "
                                   + out.filePath("other/Replaced by restore ")),
                 qPrintable(question));
        // The line break matters: the first restore left a plain "DONE", which does not match, so
        // this waits for the second run and its report of moved files.
        QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(window, "lblResult")->text().startsWith("DONE\n"), 15000);
        QVERIFY2(child<QLabel>(window, "lblResult")->text().contains("2 files and 3 folders that are not in the backup were moved to"),
                 qPrintable(child<QLabel>(window, "lblResult")->text()));
        SetAsideFixture::Verify(archive, mails, out.filePath("other/Data/"), out.filePath("other"), extras);
    }
};

// Supplies a main with a QApplication, which widgets require. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(BackupWindowTest)
#include "tst_backupwindow.moc"
