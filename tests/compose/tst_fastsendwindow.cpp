// The "Send to" window: a message from Sent Items sent again to another recipient through the
// SMTP recorder, keeping its Cc recipients and other header fields, and the texts it refuses
// with.
#include "SmtpSending.h"

#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "common/TransferRun.h"
#include "compose/DataModuleOutbox.h"
#include "compose/MessageBuilder.h"
#include "compose/OutgoingQueue.h"
#include "compose/ui/FastSendWindow.h"
#include "rules/Rules.h"
#include "mailflow/SendReceiveMail.h"
#include "shell/SysVar.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using korvo::test::TestEnv;

namespace {

// Answers the next message box and notes its text.
void answerNextMessage(QString *text)
{
    // A modal box blocks the call that opens it, so this has to be called before the action that
    // brings the box up. The timer then fires inside the box's own event loop, looks for it every
    // 20 ms and removes itself after the first one. The string behind the pointer must live until
    // then.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The timer is still delivering its signal here; deleting it directly would destroy the
        // lambda while it runs.
        poll->deleteLater();
        *text = box->text();
        // Ends the box's event loop, which lets the blocked call return to the test.
        box->accept();
    });
    poll->start();
}

// Backspace does the clearing, because typing an empty text sends no keys and would leave the
// selected old text in place.
void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

// One recorder user serves the whole run, while init gives each test a new store, key folder and
// account. Tests that need a message get it from sentMessage, which queues and sends one, so the
// window loads a row that a real sending pass left in Sent Items.
class TestFastSendWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sentAgainKeepsCcAndHeaders();
    void refuses_data();
    void refuses();
    void goneMessageIsSaid();
    void openingForgetsRuleAnswers();

private:
    qint64 sentMessage();
    QStringList sendOnlyRun();

    // Declared first and therefore destroyed last, after the user, the store and the account that
    // were set up with it.
    TestEnv m_env;
    // Empty until initTestCase has added the user. The other functions dereference it unchecked,
    // which holds because Qt Test skips the tests when initTestCase fails.
    std::optional<korvo::test::TestUser> m_sender;
    std::unique_ptr<StoreFixture> m_store;
    // Holds the password key file. init saves the account with this path and sendOnlyRun passes
    // the same one, so the folder has to last as long as the store.
    std::unique_ptr<QTemporaryDir> m_files;
    Settings m_settings;
    AccountRecord m_account;
};

void TestFastSendWindow::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    m_sender = m_env.addUser(QStringLiteral("fast-send"));
    QVERIFY2(m_sender, qPrintable(m_env.errorString()));
    m_settings.General.WorkOffLine = false;
}

void TestFastSendWindow::init()
{
    // The recorder user outlives the single test, so messages noted for an earlier one are cleared
    // first.
    m_env.clearSmtpMessages(m_sender->name);
    m_store = std::make_unique<StoreFixture>();
    m_files = std::make_unique<QTemporaryDir>();
    const auto account = korvo::test::saveSendingAccount(*m_store->dm, m_env, *m_sender,
                                                         m_files->filePath(PasswordProtector::defaultKeyFileName()),
                                                         QStringLiteral("Carol Martin"));
    QVERIFY(account);
    m_account = *account;
}

void TestFastSendWindow::cleanup()
{
    m_store.reset();
    m_files.reset();
}

// An empty list means that the pass went well; the callers treat any entry as a failure.
QStringList TestFastSendWindow::sendOnlyRun()
{
    return korvo::test::runSendingPass(*m_store->dm, m_env, m_files->filePath(PasswordProtector::defaultKeyFileName()));
}

// A message sent to bob with carl in Cc, now in Sent Items.
qint64 TestFastSendWindow::sentMessage()
{
    // Returns -1 on failure instead of using QVERIFY, whose plain return does not fit a function
    // with a result. Callers therefore check that the id is above 0.
    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = FromText(m_account);
    m.to = {QStringLiteral("bob@example.org")};
    m.cc = {QStringLiteral("carl@example.org")};
    m.subject = QStringLiteral("Quarterly report");
    m.organization = QStringLiteral("Korvo Test");
    m.priority = 1;
    m.date = QDateTime::currentDateTime();
    addPlainLayout(builder, QStringLiteral("The numbers are in.\n"), {});
    DataModuleOutbox outbox(*m_store->dm);
    // Queued without asking for a send, so the pass below is the one that delivers it.
    QueueOutgoingMessage(builder, {m_account.userName, m_account.userMailAddress, m.to, m.subject, 1, m_account.id, false},
                         false, false, outbox);
    if (!sendOnlyRun().isEmpty())
        return -1;
    const QList<MailRow> sent = m_store->dm->folderMessages(m_store->folder(RequiredFolderKind::SentItems));
    // Forgets this first delivery, so that the recorder later shows just what the window sent.
    m_env.clearSmtpMessages(m_sender->name);
    return sent.size() == 1 ? sent.first().id : -1;
}

void TestFastSendWindow::sentAgainKeepsCcAndHeaders()
{
    const qint64 id = sentMessage();
    QVERIFY(id > 0);
    {
        // The inner block destroys the window before the Outbox is read.
        TfrmFastSend window(*m_store->dm, m_settings);
        QVERIFY(window.Load(id));
        window.show();
        // The field shows the bare address, yet the header checked below must carry the name Carol
        // Martin again.
        QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("edFrom"))->text(), QStringLiteral("carol@example.org"));
        QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("edSubject"))->text(), QStringLiteral("Quarterly report"));
        auto *to = window.findChild<QComboBox *>(QStringLiteral("cbTo"));
        to->setFocus();
        QTest::keyClicks(to, QStringLiteral("Dora <dora@example.org>"));
        // Sending later leaves the message in the Outbox, where its row can be examined before
        // sendOnlyRun delivers it.
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnSendLater")), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }
    const QList<MailRow> queued = m_store->dm->folderMessages(m_store->folder(RequiredFolderKind::Outbox));
    QCOMPARE(queued.size(), 1);
    // The row names the new recipient alone; the kept Cc address shows up in the recorded
    // recipients below.
    QCOMPARE(queued.first().toAddress, QStringLiteral("Dora <dora@example.org>"));
    QCOMPARE(queued.first().fromAddress, QStringLiteral("carol@example.org"));
    QCOMPARE(queued.first().priority, 1);
    QCOMPARE(sendOnlyRun(), QStringList());

    const QList<korvo::test::SmtpRecord> records = m_env.smtpMessages(m_sender->name);
    // Collected over all records and sorted, so the check holds whether the two addresses arrived
    // in one delivery or in two, and in either order.
    QStringList recipients;
    for (const korvo::test::SmtpRecord &record : records)
        recipients << record.rcptTos;
    recipients.sort();
    QCOMPARE(recipients, (QStringList{QStringLiteral("carl@example.org"), QStringLiteral("dora@example.org")}));
    const QByteArray message = records.first().message;
    // The 2 extra bytes keep the line break of the last field: for "A: b\r\n\r\n" the blank line
    // is found at 4 and 6 bytes are taken. Without them a field standing last would not match its
    // closing line break. Lower case makes the comparison independent of how names are written.
    const QByteArray header = message.left(message.indexOf("\r\n\r\n") + 2).toLower();
    // A leading line break ties a field to the start of a line. From goes without it, as it may be
    // the first line of the header.
    for (const QByteArray &field : {QByteArray("\r\nto: \"dora\"<dora@example.org>\r\n"),
                                    QByteArray("from: \"carol martin\"<carol@example.org>\r\n"),
                                    QByteArray("\r\ncc: carl@example.org\r\n"),
                                    QByteArray("\r\norganization: korvo test\r\n"),
                                    QByteArray("\r\nx-priority: 1\r\n"),
                                    QByteArray("\r\nsubject: quarterly report\r\n")})
        QVERIFY2(header.contains(field), field.constData());
    // The first recipient must not remain in any field of the new header.
    QVERIFY(!header.contains("bob@example.org"));
    // Sending again must neither lose the Message-ID nor add a second one beside it.
    QCOMPARE(header.count("\r\nmessage-id: "), 1);
    QVERIFY(message.contains("The numbers are in."));
}

void TestFastSendWindow::refuses_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("said");
    // Each row spoils one field and keeps the other two valid, so the expected text does not
    // depend on the order in which the window checks them. Fields of blanks count as missing.
    QTest::newRow("no recipient") << "" << "carol@example.org" << "Report" << "Recipient is missing";
    QTest::newRow("no sender") << "dora@example.org" << "  " << "Report" << "Sender is missing";
    QTest::newRow("subject of blanks") << "dora@example.org" << "carol@example.org" << "   " << "Subject is missing";
    QTest::newRow("not an address") << "dora at example" << "carol@example.org" << "Report"
                                    << "\"dora at example\" is not a valid address";
}

void TestFastSendWindow::refuses()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QString, said);
    const qint64 id = sentMessage();
    QVERIFY(id > 0);
    TfrmFastSend window(*m_store->dm, m_settings);
    QVERIFY(window.Load(id));
    window.show();
    retype(window.findChild<QLineEdit *>(QStringLiteral("edFrom")), from);
    retype(window.findChild<QLineEdit *>(QStringLiteral("edSubject")), subject);
    auto *box = window.findChild<QComboBox *>(QStringLiteral("cbTo"));
    box->setFocus();
    // Typed without clearing first: the "no recipient" row types nothing and relies on Load
    // leaving this box empty.
    QTest::keyClicks(box, to);
    QString message;
    // Has to be armed before the click, which does not return until the box is closed; the text is
    // therefore filled in by the time it is compared.
    answerNextMessage(&message);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnSendNow")), Qt::LeftButton);
    QCOMPARE(message, said);
    // A refusal leaves the window open with nothing queued.
    QVERIFY(window.isVisible());
    QVERIFY(m_store->dm->folderMessages(m_store->folder(RequiredFolderKind::Outbox)).isEmpty());
}

void TestFastSendWindow::goneMessageIsSaid()
{
    TfrmFastSend window(*m_store->dm, m_settings);
    QString message;
    answerNextMessage(&message);
    // No message has this id in the new store. Load itself shows the box and then returns false.
    QVERIFY(!window.Load(987654));
    QCOMPARE(message, QStringLiteral("Can not find the mail!"));
}

void TestFastSendWindow::openingForgetsRuleAnswers()
{
    // Rule 4 looks for "report" in the subject, so "Quarterly report" is answered with true.
    // "Lunch" does not match; if the first answer were still kept for rule 4, the last check would
    // get true instead of false.
    TRulesExec rules;
    std::vector<TRule> list(1);
    list[0].Id = 4;
    list[0].Execute = RuleExecute::SelectSignature;
    list[0].Conditions.emplace_back(RuleField::Subject, QStringLiteral("report"));
    rules.setRules(std::move(list));
    RuleMessage report;
    report.subject = QStringLiteral("Quarterly report");
    QVERIFY(rules.RunRuleById(4, report));
    // Even a window that does not open (its message is gone) starts from a fresh cache.
    QString message;
    answerNextMessage(&message);
    TfrmFastSend::Execute(*m_store->dm, m_settings, &rules, 987654, {}, nullptr);
    QCOMPARE(message, QStringLiteral("Can not find the mail!"));
    RuleMessage other;
    other.subject = QStringLiteral("Lunch");
    QVERIFY(!rules.RunRuleById(4, other));
}

// The windows here are widgets and need a QApplication, which the guiless main does not create.
QTEST_MAIN(TestFastSendWindow)
#include "tst_fastsendwindow.moc"
