// The import window driven as a person does: choosing a source, dropping files, typing the
// destination and pressing Next and Finish; the store holds the messages afterwards.
#include "ImportFixture.h"

#include "import/ui/ImportWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Answers the next message box with OK, keeping its text.
void answerBox(QString *text)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->deleteLater();
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    poll->start();
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

void dropFiles(QListWidget *list, const QStringList &files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const QPoint at = list->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
}

QByteArray mbox(int count, const QByteArray &subject)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "From a@example.org Tue Jul  1 10:52:37 2003\nFrom: a@example.org\nSubject: " + subject + ' '
                + QByteArray::number(i) + "\n\nbody\n\n";
    return text;
}

} // namespace

class TestImportWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void mailboxesIntoOneFolder();
    void mailFilesNeedAnExistingFolder();
    void outlookExpressFoldersBySameName();
    void maildirFoldersBySameName();

private:
    void chooseSource(TfrmImport &w, const QString &caption)
    {
        auto *sources = w.findChild<QListWidget *>("lbImportSources");
        const QList<QListWidgetItem *> items = sources->findItems(caption, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        QTest::mouseClick(sources->viewport(), Qt::LeftButton, {}, sources->visualItemRect(items.first()).center());
        QCOMPARE(sources->currentItem(), items.first());
    }
    void next(TfrmImport &w)
    {
        auto *button = w.findChild<QPushButton *>("btnNext");
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString currentPage(TfrmImport &w) { return w.findChild<QStackedWidget *>("pcImport")->currentWidget()->objectName(); }

    QTemporaryDir m_home;
};

void TestImportWindow::init()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
}

void TestImportWindow::mailboxesIntoOneFolder()
{
    writeFile(m_home.filePath("mbox"), mbox(3, "home"));
    const QString dropped = writeFile(m_home.filePath("Saved"), mbox(2, "dropped"));
    const QString notMailbox = writeFile(m_home.filePath("notes.txt"), "Subject: no mailbox\n");
    StoreFixture s;
    TfrmImport w(*s.dm);
    w.show();
    chooseSource(w, "Import folders from Unix mailboxes");
    next(w);
    QCOMPARE(currentPage(w), QStringLiteral("ts822Mailbox1"));
    auto *list = w.findChild<QListWidget *>("vst822");
    QCOMPARE(list->count(), 1);     // ~/mbox, offered as a candidate
    QString refused;
    answerBox(&refused);
    dropFiles(list, {dropped, notMailbox});
    QVERIFY(refused.contains(notMailbox));
    QCOMPARE(list->count(), 2);
    next(w);
    QCOMPARE(currentPage(w), QStringLiteral("ts822Mailbox2"));
    auto *oneFolder = w.findChild<QRadioButton *>("rb822OneFolder");
    QTest::mouseClick(oneFolder, Qt::LeftButton, {}, QPoint(8, oneFolder->height() / 2));
    QVERIFY(oneFolder->isChecked());
    QVERIFY(!w.findChild<QPushButton *>("btnNext")->isEnabled());
    QTest::keyClicks(w.findChild<QLineEdit *>("ed822DestFolder"), "Archive\\Old");
    QCOMPARE(w.findChild<QPushButton *>("btnNext")->text(), QStringLiteral("Finish"));
    QString done;
    answerBox(&done);
    next(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
    QCOMPARE(done, QStringLiteral("Imported 5 mails."));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    const QList<StoredMessage> stored = storedMessages(s, "Archive\\Old\\");
    QCOMPARE(stored.size(), 5);
    QVERIFY(stored[0].raw.contains("Subject: home 0"));
    QVERIFY(stored[4].raw.contains("Subject: dropped 1"));
    s.verifyStore();
}

void TestImportWindow::mailFilesNeedAnExistingFolder()
{
    const QString one = writeFile(m_home.filePath("one.eml"), "From: a@example.org\nSubject: one\n\nbody\n");
    const QString two = writeFile(m_home.filePath("two.eml"), "From: a@example.org\nSubject: two\n\nbody\n");
    StoreFixture s;
    TfrmImport w(*s.dm);
    w.show();
    chooseSource(w, "Import EML mail files");
    next(w);
    auto *list = w.findChild<QListWidget *>("vstImportEML");
    QVERIFY(!w.findChild<QPushButton *>("btnNext")->isEnabled());
    dropFiles(list, {one, two});
    QCOMPARE(list->count(), 2);
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 1);
    next(w);
    QTest::keyClicks(w.findChild<QLineEdit *>("edEMLDestFolder"), "Nowhere");
    QString error;
    answerBox(&error);
    next(w);
    QTRY_COMPARE(error, QStringLiteral("Invalid destination folder"));
    QVERIFY(w.isVisible());
    QCOMPARE(currentPage(w), QStringLiteral("tsEML2"));
    w.findChild<QLineEdit *>("edEMLDestFolder")->clear();
    QTest::keyClicks(w.findChild<QLineEdit *>("edEMLDestFolder"), "Inbox");
    QString done;
    answerBox(&done);
    next(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
    QCOMPARE(done, QStringLiteral("Imported 1 mails."));
    const QList<StoredMessage> stored = storedMessages(s, "Inbox\\");
    QCOMPARE(stored.size(), 1);
    QVERIFY(stored[0].raw.contains("Subject: two"));
}

void TestImportWindow::outlookExpressFoldersBySameName()
{
    QString error;
    runPython("mail_writers.py", {"messages", m_home.filePath("eml")}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QDir().mkpath(m_home.filePath("oe"));
    const QStringList messages{m_home.filePath("eml/00.eml"), m_home.filePath("eml/01.eml")};
    runPython("dbx_writer.py", QStringList{"good", m_home.filePath("oe/Work.dbx")} + messages, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Every message of this one carries the flag entry: it is listed and imported like the other.
    runPython("dbx_writer.py", QStringList{"flagged", m_home.filePath("oe/Flagged.dbx")} + messages, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    runPython("dbx_writer.py", QStringList{"jmf6", m_home.filePath("oe/Old.dbx")}, &error);
    writeFile(m_home.filePath("oe/Broken.dbx"), "not a folder file");
    StoreFixture s;
    TfrmImport w(*s.dm);
    w.show();
    chooseSource(w, "Import folders from Outlook Express");
    next(w);
    QTest::keyClicks(w.findChild<QLineEdit *>("edOEPath"), m_home.filePath("oe"));
    next(w);
    auto *folders = w.findChild<QTreeWidget *>("vstOEFolders");
    // Only the files with messages are offered, each with what its import stores.
    QCOMPARE(folders->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString file = folders->topLevelItem(i)->text(0);
        QCOMPARE(file, QStringList({"Flagged.dbx", "Work.dbx"}).at(i));
        QCOMPARE(folders->topLevelItem(i)->text(1), QStringLiteral("2"));
        StoreFixture other;
        QCOMPARE(importMail(*other.dm, ImportKind::Dbx, m_home.filePath("oe/" + file), QString()).imported, 2);
    }
    next(w);
    QVERIFY(w.findChild<QRadioButton *>("rbOESameNames")->isChecked());
    QString done;
    answerBox(&done);
    next(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
    QCOMPARE(done, QStringLiteral("Imported 4 mails."));
    QCOMPARE(storedMessages(s, "Work\\").size(), 2);
    QCOMPARE(storedMessages(s, "Flagged\\").size(), 2);
}

void TestImportWindow::maildirFoldersBySameName()
{
    for (const char *dir : {"Maildir/cur", "Maildir/new", "Maildir/tmp", "Maildir/.Lists/cur", "Maildir/.Lists/new"})
        QVERIFY(QDir().mkpath(m_home.filePath(dir)));
    writeFile(m_home.filePath("Maildir/cur/1.host:2,S"), "Subject: seen\n\nbody\n");
    writeFile(m_home.filePath("Maildir/cur/2.host:2,FS"), "Subject: flagged\n\nbody\n");
    writeFile(m_home.filePath("Maildir/new/3.host"), "Subject: new\n\nbody\n");
    writeFile(m_home.filePath("Maildir/.Lists/cur/4.host:2,S"), "Subject: list\n\nbody\n");
    StoreFixture s;
    TfrmImport w(*s.dm);
    w.show();
    chooseSource(w, "Import Maildir folders");
    next(w);
    QCOMPARE(currentPage(w), QStringLiteral("tsMaildir1"));
    auto *list = w.findChild<QListWidget *>("vstMaildir");
    auto *remove = w.findChild<QPushButton *>("btnMaildirRemove");
    // The Maildir and its sub folder are offered; Remove waits for a choice.
    QCOMPARE(list->count(), 2);
    QVERIFY(!remove->isEnabled());
    list->setCurrentRow(1);
    QVERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    QVERIFY(!remove->isEnabled());
    next(w);
    QVERIFY(w.findChild<QRadioButton *>("rbMaildirSameNames")->isChecked());
    QString done;
    answerBox(&done);
    next(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
    QCOMPARE(done, QStringLiteral("Imported 3 mails."));
    // The top Maildir is the Inbox; its flags give each message's status.
    const QList<StoredMessage> stored = storedMessages(s, "Inbox\\");
    QCOMPARE(stored.size(), 3);
    QMap<QByteArray, int> statusOf;
    for (const StoredMessage &m : stored)
        statusOf.insert(m.raw.left(m.raw.indexOf('\n')), m.status);
    QCOMPARE(statusOf.value("Subject: seen"), 0);
    QCOMPARE(statusOf.value("Subject: flagged"), int(MailStatus::Flag));
    QCOMPARE(statusOf.value("Subject: new"), int(MailStatus::Unread));
    QCOMPARE(storedMessages(s, "Lists\\").size(), 0);
    s.verifyStore();
}

QTEST_MAIN(TestImportWindow)
#include "tst_importwindow.moc"
