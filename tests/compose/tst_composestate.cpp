/*
 * Tests the way from opening a composer to the message in the Outbox, against a store built anew
 * for each test function and data row. init stores two accounts, Home as the default and Work, and
 * keeps their ids, which the tests compare with the account a composer chose. Opening fills a
 * ComposeState from an address, a mailto text, a file or a stored message; the checks then work on
 * that state, and sending leaves a row and a file that are read back. Table tests take their rows
 * from the function of the same name ending in _data, which Qt Test runs first.
 */
#include "common/StoreFixture.h"
#include "compose/ComposeState.h"
#include "compose/DataModuleOutbox.h"
#include "compose/MessageBuilder.h"
#include "compose/PythonMessageCheck.h"
#include "compose/TextLinks.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>

// The message being written, apart from its window: how each way of opening a composer
// fills it from stored messages, the checks before sending, and what reaches the Outbox.
class TestComposeState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newMessageTakesToLineAndDefaultAccount();
    void replyQuotesAndAnswersFromReceivingAccount();
    void replyAllAddsOtherRecipients();
    void forwardKeepsAttachments();
    void mailtoFillsFields_data();
    void mailtoFillsFields();
    void messageFileFillsEverything();
    void toListGoesToItsBox_data();
    void toListGoesToItsBox();
    void goneSourceIsAnError();
    void sendChecks_data();
    void sendChecks();
    void queuedMessageReadByPython();
    void hiddenCcIsNotSent();
    void sendingMarksSource_data();
    void sendingMarksSource();
    void saveAsFileName_data();
    void saveAsFileName();
    void links_data();
    void links();

private:
    int addAccount(const QString &name, const QString &userName, const QString &address, bool isDefault);
    qint64 storeFixture(const QString &name);

    // Replaced in init and destroyed in cleanup, so stored messages and account ids do not carry
    // over from one test to the next.
    std::unique_ptr<StoreFixture> m_store;
    Settings m_settings;
    // Row ids returned by addAccount. The initial -1 is also the value these tests use for "no
    // account" and "no source message".
    int m_home = -1;
    int m_work = -1;
};

void TestComposeState::init()
{
    m_store = std::make_unique<StoreFixture>();
    // The settings are a member and could keep values from the test before, so they start again
    // from their defaults.
    m_settings = Settings();
    // The prefixes are set without a colon; the finished subjects read "Re: Budget" and "Fw:
    // Report".
    m_settings.ComposeMail.ReplySubjectPrefix = QStringLiteral("Re");
    m_settings.ComposeMail.ForwardSubjectPrefix = QStringLiteral("Fw");
    // The tests look for sent messages in the Outbox, so they run with working off line switched
    // on.
    m_settings.General.WorkOffLine = true;
    m_home = addAccount("Home", "Anna Berg", "anna@example.org", true);
    m_work = addAccount("Work", "A. Berg", "a.berg@work.example", false);
    // Comes after both inserts, because names loaded earlier would lack the new rows.
    m_store->dm->LoadAccountNames();
}

void TestComposeState::cleanup()
{
    m_store.reset();
}

// Writes the account straight into the settings database and returns its row id. A failed insert
// ends the whole run through qFatal: QVERIFY returns without a value and so cannot be used in a
// function returning int, and without its accounts no test here would mean anything.
int TestComposeState::addAccount(const QString &name, const QString &userName, const QString &address, bool isDefault)
{
    QSqlQuery q(m_store->dm->settingsConnection());
    q.prepare(R"(INSERT INTO "Accounts" ("Name", "UserName", "UserMailAddress", "UserOrganization", "Default")
                 VALUES (?, ?, ?, ?, ?))");
    q.addBindValue(name);
    q.addBindValue(userName);
    q.addBindValue(address);
    // Both accounts get the same organization, which queuedMessageReadByPython expects to find in
    // the sent message.
    q.addBindValue(QStringLiteral("Berg & Co"));
    q.addBindValue(isDefault);
    if (!q.exec())
        qFatal("account not stored: %s", qPrintable(q.lastError().text()));
    return q.lastInsertId().toInt();
}

// Stores a fixture message in the Inbox as a download would, with its row.
qint64 TestComposeState::storeFixture(const QString &name)
{
    // An empty path means the download could not be written. The -1 returned then is no valid row
    // id, so a caller can tell it from a stored message with id > 0.
    const QString path = m_store->download(m_store->inbox(), StoreFixture::readFixture(name));
    if (path.isEmpty())
        return -1;
    const ReceiveOutcome outcome = m_store->dm->AddReceivedMessage(path, m_store->inbox(), nullptr);
    return outcome.messageId;
}

void TestComposeState::newMessageTakesToLineAndDefaultAccount()
{
    const ComposeState state =
        openComposeState(*m_store->dm, m_settings, ComposeMode::NewMessage, "bob@example.org", false, -1);
    // The address given on opening stays in the edit line as typed text. It is not yet an accepted
    // recipient, which is why the list next to it is empty.
    QCOMPARE(state.to.edit, QStringLiteral("bob@example.org"));
    QVERIFY(state.to.recipients.isEmpty());
    QCOMPARE(state.accountId, m_home);
    QCOMPARE(state.from, QStringLiteral("anna@example.org"));
    QCOMPARE(state.sourceMailId, qint64(-1));
    QVERIFY(state.text.isEmpty());
}

void TestComposeState::replyQuotesAndAnswersFromReceivingAccount()
{
    const qint64 id = storeFixture("reply-all.eml");
    QVERIFY(id > 0);
    const ComposeState state = openComposeState(*m_store->dm, m_settings, ComposeMode::Reply, {}, true, id);
    // A plain reply leaves the sender in the edit line, while a reply to all accepts the sender
    // into the list, as the next test shows.
    QCOMPARE(state.to.edit, QStringLiteral("Carl Dorn <carl@example.net>"));
    QCOMPARE(state.subject, QStringLiteral("Re: Budget"));
    // Trailing empty lines go; every other line, empty ones too, is quoted.
    QCOMPARE(state.text, QStringLiteral("\n\n> Numbers below.\n> \n> Line two."));
    QCOMPARE(state.sourceMailId, id);
    // Work is not the default account, so this result can only come from looking at the source
    // message; falling back to the default would give Home.
    QCOMPARE(state.accountId, m_work);
    QCOMPARE(state.from, QStringLiteral("a.berg@work.example"));
    // The id of the answered message is kept with its angle brackets, as the header needs it.
    QCOMPARE(state.inReplyTo, QByteArray("<budget1@example.net>"));
    // The group name without addresses is no entry.
    QCOMPARE(state.sourceCc.size(), 1);
    QVERIFY(state.cc.recipients.isEmpty());
}

void TestComposeState::replyAllAddsOtherRecipients()
{
    const qint64 id = storeFixture("reply-all.eml");
    // The box keeps its list sorted rather than in order of acceptance: the quote mark of "Dave"
    // sorts before the C of Carl, so Dave stands first although Carl was accepted first.
    const ComposeState state = openComposeState(*m_store->dm, m_settings, ComposeMode::ReplyAll, {}, true, id);
    // The sender is accepted first; the user's own addresses (of any account) are left
    // out, and so is a group name that is no address.
    QCOMPARE(state.to.recipients,
             (QStringList{"\"Dave\" <dave@example.net>", "Carl Dorn <carl@example.net>"}));
    // The sender has moved into the list, so nothing may be left in the edit line, or the address
    // would be there twice.
    QVERIFY(state.to.edit.isEmpty());
    QCOMPARE(state.cc.recipients, QStringList{"eve@example.net"});
    // The extra fields have to be shown once Cc holds someone, because a hidden Cc is left out on
    // sending (see hiddenCcIsNotSent).
    QVERIFY(state.showCcBcc);
}

void TestComposeState::forwardKeepsAttachments()
{
    const qint64 id = storeFixture("forward-pdf.eml");
    const ComposeState state = openComposeState(*m_store->dm, m_settings, ComposeMode::Forward, {}, true, id);
    QCOMPARE(state.subject, QStringLiteral("Fw: Report"));
    // A forward has no natural recipient; the user has to enter one.
    QVERIFY(state.to.edit.isEmpty());
    QCOMPARE(state.text, QStringLiteral("\n\n> The report is attached."));
    QCOMPARE(state.attachments.size(), size_t(1));
    QCOMPARE(state.attachments.front().displayName, QStringLiteral("report.pdf"));
    // The attachment is written out to a file of its own when the composer opens, and the entry
    // holds that path. Reading the file back proves that it exists and holds the decoded PDF, not
    // its transfer encoding.
    QFile saved(state.attachments.front().path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith("%PDF-1.4"));
    QCOMPARE(state.accountId, m_home);
}

void TestComposeState::mailtoFillsFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");

    QTest::newRow("subject and body") << "bob@example.org?subject=Hi&body=Hello there" << "bob@example.org"
                                      << "Hi" << "Hello there";
    // Parameters may come in either order, and "subj" is taken as well as "subject".
    QTest::newRow("body first") << "bob@example.org?body=B&subj=S" << "bob@example.org" << "S" << "B";
    // An unknown first parameter stops the reading: the subject after cc is dropped too, and only
    // the address survives.
    QTest::newRow("unknown first parameter") << "bob@example.org?cc=x@y.z&subject=S" << "bob@example.org" << ""
                                             << "";
    QTest::newRow("address only") << "bob@example.org" << "bob@example.org" << "" << "";
}

void TestComposeState::mailtoFillsFields()
{
    QFETCH(QString, text);
    // In this mode the text argument is the mailto text without its scheme, and -1 says that there
    // is no source message.
    const ComposeState state = openComposeState(*m_store->dm, m_settings, ComposeMode::MailtoText, text, true, -1);
    QTEST(state.to.edit, "to");
    QTEST(state.subject, "subject");
    QTEST(state.text, "body");
    QCOMPARE(state.accountId, m_home);
}

void TestComposeState::messageFileFillsEverything()
{
    const QString path = QStringLiteral(KORVO_TEST_DATA_DIR "/messages/saved-draft.eml");
    // In this mode the text argument is the path of the file to open.
    const ComposeState state = openComposeState(*m_store->dm, m_settings, ComposeMode::MessageFile, path, true, -1);
    QCOMPARE(state.fileName, path);
    QCOMPARE(state.subject, QStringLiteral("Draft saved"));
    // Trimmed, since a line end after the last line of the file's body does not matter here.
    QCOMPARE(state.text.trimmed(), QStringLiteral("A saved draft."));
    QCOMPARE(state.to.recipients.size(), 1);
    // Only the address is compared, so that the form of a display name around it is left open.
    QVERIFY(state.to.recipients.first().contains("bob@example.org"));
    QCOMPARE(state.cc.recipients, QStringList{"carl@example.net"});
    // Bcc comes back from the file as well, so a saved draft loses no recipient.
    QCOMPARE(state.bcc.recipients, QStringList{"dave@example.net"});
    QVERIFY(state.showCcBcc);

    // A file that cannot be read raises an error instead of giving an empty composer.
    QVERIFY_THROWS_EXCEPTION(KorvoError, openComposeState(*m_store->dm, m_settings, ComposeMode::MessageFile,
                                                          path + ".missing", true, -1));
}

void TestComposeState::toListGoesToItsBox_data()
{
    // The number is cast to RecipientField and is also the index into the array of boxes in the
    // test, so the two orders have to agree: To, Cc, Bcc.
    QTest::addColumn<int>("field");
    QTest::newRow("to") << 0;
    QTest::newRow("cc") << 1;
    QTest::newRow("bcc") << 2;
}

void TestComposeState::toListGoesToItsBox()
{
    QFETCH(int, field);
    // The third entry is no address and is dropped without an error. That is why the chosen box
    // ends up with 2 entries out of 3.
    const QStringList list{"bob@example.org", "Carl <carl@example.net>", "not an address"};
    const ComposeState state =
        openComposeStateToList(*m_store->dm, list, "Meeting", RecipientField(field));
    // Every box is looked at, not just the chosen one: for field 1 the sizes must be 0, 2, 0.
    const RecipientBox *boxes[] = {&state.to, &state.cc, &state.bcc};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(boxes[i]->recipients.size(), i == field ? 2 : 0);
    QCOMPARE(state.subject, QStringLiteral("Meeting"));
    // A list for To leaves the extra fields closed; one for Cc or Bcc opens them, so that the user
    // sees the recipients.
    QCOMPARE(state.showCcBcc, field != 0);
    QCOMPARE(state.accountId, m_home);
}

void TestComposeState::goneSourceIsAnError()
{
    // The store is new and empty here, so id 4711 matches no row. All three modes give the same
    // wording, the forward too. Catching the exception by hand allows its text to be compared.
    for (ComposeMode mode : {ComposeMode::Reply, ComposeMode::ReplyAll, ComposeMode::Forward}) {
        try {
            openComposeState(*m_store->dm, m_settings, mode, {}, true, 4711);
            QFAIL("no error");
        } catch (const KorvoError &e) {
            QCOMPARE(e.message(), QStringLiteral("Can not find mail to reply on!"));
        }
    }
}

// The first rows fix the order of the checks: with several things missing, the recipient is
// reported before the sender and the sender before the subject. Each row names the field at fault
// as well as the text.
void TestComposeState::sendChecks_data()
{
    QTest::addColumn<QString>("toEdit");
    QTest::addColumn<QStringList>("toList");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("account");   // 0 Home, 1 none, 2 deleted
    QTest::addColumn<QString>("ccEdit");
    QTest::addColumn<bool>("attachmentGone");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");

    using F = SendProblem::Field;
    QTest::newRow("everything missing: recipient first")
        << " " << QStringList() << "" << "" << 1 << "" << false << int(F::To) << "Recipient is missing";
    // The edit line may be empty as long as the list holds someone. This is the one row that
    // passes, hence Field::None and no text.
    QTest::newRow("accepted recipients are enough")
        << "" << QStringList{"bob@example.org"} << "a@b.c" << "S" << 0 << "" << false << int(F::None) << "";
    QTest::newRow("sender before subject")
        << "bob@example.org" << QStringList() << " " << "" << 0 << "" << false << int(F::From) << "Sender is missing";
    QTest::newRow("subject of blanks")
        << "bob@example.org" << QStringList() << "a@b.c" << "  " << 0 << "" << false << int(F::Subject)
        << "Subject is missing";
    QTest::newRow("no account")
        << "bob@example.org" << QStringList() << "a@b.c" << "S" << 1 << "" << false << int(F::Account)
        << "Can not find a mail account";
    // An id is not enough: the account also has to be found in the database at the moment of
    // sending.
    QTest::newRow("account deleted meanwhile")
        << "bob@example.org" << QStringList() << "a@b.c" << "S" << 2 << "" << false << int(F::Account)
        << "Can not find a mail account";
    QTest::newRow("typed To address refused")
        << "bob(at)example.org" << QStringList() << "a@b.c" << "S" << 0 << "" << false << int(F::To)
        << "\"bob(at)example.org\" is not a valid address";
    QTest::newRow("typed Cc address refused")
        << "bob@example.org" << QStringList() << "a@b.c" << "S" << 0 << "carl" << false << int(F::Cc)
        << "\"carl\" is not a valid address";
    // The %1 stays open in the table, because the path lies in a temporary folder known only while
    // the test runs; sendChecks fills it in.
    QTest::newRow("attachment gone")
        << "bob@example.org" << QStringList() << "a@b.c" << "S" << 0 << "" << true << int(F::Attachments)
        << "Can not find attached file \"%1\"";
}

void TestComposeState::sendChecks()
{
    QFETCH(QString, toEdit);
    QFETCH(QStringList, toList);
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(int, account);
    QFETCH(QString, ccEdit);
    QFETCH(bool, attachmentGone);
    QFETCH(int, field);
    QFETCH(QString, text);

    QTemporaryDir dir;
    ComposeState state;
    state.to = {toEdit, toList};
    state.from = from;
    state.subject = subject;
    // The store holds only the two accounts from init, so 999 stands for one that has been
    // deleted, while -1 means that none was chosen.
    state.accountId = account == 0 ? m_home : account == 1 ? -1 : 999;
    state.cc.edit = ccEdit;
    // The row with "carl" in Cc needs the extra fields shown, since a hidden Cc takes no part in
    // sending.
    state.showCcBcc = true;
    // The entry names a file that is never created, which looks the same to the check as one
    // deleted after it was attached.
    if (attachmentGone) {
        const QString path = dir.filePath("gone.txt");
        state.attachments.push_back({"gone.txt", path, 3, {}});
        text = text.arg(path);
    }
    // The check also changes the state: it tidies the fields and accepts typed recipients, and the
    // lines below look at that.
    const SendProblem problem = checkBeforeSending(state, m_store->dm->settingsConnection());
    QCOMPARE(int(problem.field), field);
    QCOMPARE(problem.text, text);
    // The subject is trimmed in place, so a subject of two blanks becomes empty and is then
    // reported as missing.
    QCOMPARE(state.subject, subject.trimmed());
    // After a pass the edit line must be empty. After a failure it is compared with its own
    // trimmed text, which holds both for a refused address left for correction and for one already
    // moved to the list; only blanks at its ends would fail.
    QCOMPARE(state.to.edit, field == int(SendProblem::Field::None) ? QString() : state.to.edit.trimmed());
}

// A message as a person types it, queued, then read by Python's email package.
void TestComposeState::queuedMessageReadByPython()
{
    QTemporaryDir dir;
    const QString attachment = dir.filePath("notes.pdf");
    QFile file(attachment);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The length agrees with the 5000 given in the attachment entry below, and bytes of value 1
    // are not printable text, so the content has to survive the encoding for transfer.
    file.write(QByteArray(5000, '\x01'));
    file.close();

    ComposeState state =
        openComposeState(*m_store->dm, m_settings, ComposeMode::NewMessage, "Bob Stone <bob@example.org>", false, -1);
    // The composer opens with Home, the default. Switching to Work must replace name, address and
    // account together, and the row and headers checked below all show Work.
    QVERIFY(selectAccountByName(state, m_store->dm->settingsConnection(), "Work"));
    state.cc.edit = "carl@example.net";
    state.bcc.edit = "dave@example.net";
    state.showCcBcc = true;
    // The blanks around the subject must be gone in the row and in the message, and its é is
    // outside ASCII, so the header has to be encoded.
    state.subject = QStringLiteral("  Café plans ");
    state.text = QStringLiteral("Hello Bob,\nsee you at the café.\n\n> quoted line");
    state.highPriority = true;
    state.receipt = true;
    state.attachments.push_back({"notes.pdf", attachment, 5000, {}});

    DataModuleOutbox outbox(*m_store->dm);
    // The recipients are still typed text at this point; sending accepts them, so the user need
    // not add each one first.
    const SendResult result = sendComposedMessage(state, *m_store->dm, m_settings, outbox, false);
    QVERIFY2(!result.problem, qPrintable(result.problem.text));
    const auto row = m_store->dm->LocateMessage(result.queuedId);
    QVERIFY(row);
    QCOMPARE(row->folderId, m_store->folder(RequiredFolderKind::Outbox));
    QCOMPARE(row->account, m_work);
    QCOMPARE(row->fromName, QStringLiteral("A. Berg"));
    QCOMPARE(row->fromAddress, QStringLiteral("a.berg@work.example"));
    QCOMPARE(row->toAddress, QStringLiteral("Bob Stone <bob@example.org>"));
    QCOMPARE(row->subject, QStringLiteral("Café plans"));
    QCOMPARE(row->priority, 1);
    // This flag in the row comes from the PDF added above.
    QVERIFY(row->attachment);

    QFile stored(m_store->dm->messageFilePath(*row));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray raw = stored.readAll();
    // Python gets a copy in the test's own folder, byte for byte. It is closed before the check so
    // that all of it is on disk when the other process opens it.
    const QString messagePath = dir.filePath("queued.eml");
    QFile copy(messagePath);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(raw);
    copy.close();
    // The date is the moment of queueing: read back to give the reader its expectation.
    const QByteArray dateLine = raw.mid(raw.indexOf("\r\nDate: ") + 8).split('\r').first();
    // The search text, a line break and "Date: ", is 8 bytes long, so adding 8 lands on the first
    // character of the date. Starting with the line break keeps a match from beginning in the
    // middle of a line.
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(dateLine), Qt::RFC2822Date);
    QVERIFY(date.isValid());

    // Used twice below: the receipt asked for goes back to the sender.
    const QJsonObject from{{"name", "A. Berg"}, {"addr", "a.berg@work.example"}};
    // The whole message as Python should see it. The queued file still has to carry the Bcc
    // recipient, expected under "xbcc", or its address would be lost while the message waits. In
    // the tree the text comes first and the attachment second, inside multipart/mixed.
    const QJsonObject expected{
        {"from", from},
        {"to", QJsonArray{QJsonObject{{"name", "Bob Stone"}, {"addr", "bob@example.org"}}}},
        {"cc", QJsonArray{QJsonObject{{"name", ""}, {"addr", "carl@example.net"}}}},
        {"xbcc", QJsonArray{QJsonObject{{"name", ""}, {"addr", "dave@example.net"}}}},
        {"receipt", QJsonArray{from}},
        {"subject", "Café plans"},
        {"organization", "Berg & Co"},
        {"priority", 1},
        {"date", date.toSecsSinceEpoch()},
        {"mailer", mailerText()},
        {"tree", QJsonObject{{"type", "multipart/mixed"},
                             {"children", QJsonArray{
                                  QJsonObject{{"type", "text/plain"}, {"text", state.text}},
                                  QJsonObject{{"type", "application/PDF"}, {"filename", "notes.pdf"},
                                              {"file", attachment}, {"disposition", "attachment"}},
                              }}}},
    };
    // An empty result means no difference; otherwise the text lists what differs and is shown as
    // the failure.
    const QString findings = checkMessageWithPython(messagePath, expected);
    QVERIFY2(findings.isEmpty(), qPrintable(findings));
}

void TestComposeState::hiddenCcIsNotSent()
{
    ComposeState state =
        openComposeState(*m_store->dm, m_settings, ComposeMode::NewMessage, "bob@example.org", false, -1);
    state.subject = "S";
    // One address is only typed and one already accepted, because both kinds have to be left out.
    state.cc = {"carl@example.net", {"eve@example.net"}};
    state.showCcBcc = false;
    DataModuleOutbox outbox(*m_store->dm);
    const SendResult result = sendComposedMessage(state, *m_store->dm, m_settings, outbox, false);
    QVERIFY(!result.problem);
    QFile stored(m_store->dm->messageFilePath(*m_store->dm->LocateMessage(result.queuedId)));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray raw = stored.readAll();
    // The raw bytes are searched, so an address left over in any plain header would be found.
    QVERIFY(!raw.contains("carl@example.net"));
    QVERIFY(!raw.contains("eve@example.net"));
}

// Both kinds of reply set the same bit; only a forward has one of its own.
void TestComposeState::sendingMarksSource_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("bit");
    QTest::newRow("reply") << int(ComposeMode::Reply) << MailStatus::Reply;
    QTest::newRow("reply all") << int(ComposeMode::ReplyAll) << MailStatus::Reply;
    QTest::newRow("forward") << int(ComposeMode::Forward) << MailStatus::Forward;
}

void TestComposeState::sendingMarksSource()
{
    QFETCH(int, mode);
    QFETCH(int, bit);
    const qint64 id = storeFixture("forward-pdf.eml");
    ComposeState state = openComposeState(*m_store->dm, m_settings, ComposeMode(mode), {}, true, id);
    // A forward opens without a recipient and would be refused. In the reply modes this replaces
    // the sender in the edit line.
    state.to.edit = "bob@example.org";
    DataModuleOutbox outbox(*m_store->dm);
    const SendResult result = sendComposedMessage(state, *m_store->dm, m_settings, outbox, false);
    QVERIFY2(!result.problem, qPrintable(result.problem.text));
    // The status is part of the file name, so marking the source changes its name. The row is
    // therefore looked up again after sending; a name read before would still show the old status.
    const int status = StatusOfFileName(m_store->dm->LocateMessage(id)->mailFile);
    // The mask leaves out other status bits but keeps both of these, so the test also fails if the
    // wrong one is set in addition.
    QCOMPARE(status & (MailStatus::Reply | MailStatus::Forward), bit);
    // The source's file name has changed and a message was added, so the store as a whole is
    // checked once more.
    m_store->verifyStore();
}

void TestComposeState::saveAsFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no dot: the filter's") << "/tmp/draft" << "msg" << "/tmp/draft.msg";
    QTest::newRow("all files: eml") << "/tmp/draft" << "" << "/tmp/draft.eml";
    QTest::newRow("own extension kept") << "/tmp/draft.txt" << "eml" << "/tmp/draft.txt";
    // Only a dot in the last part of the path counts as an extension; the one in "a.b" must not
    // keep ".eml" from being added.
    QTest::newRow("dot in a folder only") << "/tmp/a.b/draft" << "eml" << "/tmp/a.b/draft.eml";
}

void TestComposeState::saveAsFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QTEST(SaveAsFileName(name, extension), "saved");
}

void TestComposeState::links_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("links");

    QTest::newRow("www at sentence end") << "Look at www.example.org." << QStringList{"www.example.org"};
    // A plain http link ends before the colon of the port, while the https row below keeps its
    // whole path and query.
    QTest::newRow("http with port") << "http://host:8080/x" << QStringList{"http://host"};
    QTest::newRow("https with query") << "go https://a.example/p?q=1&r=2 now" << QStringList{"https://a.example/p?q=1&r=2"};
    QTest::newRow("ftp") << "FTP://files.example/pub" << QStringList{"FTP://files.example/pub"};
    // An address in the line takes precedence: the web link after it is not reported.
    QTest::newRow("mail line ignores web") << "mail bob@example.org or www.example.org"
                                           << QStringList{"bob@example.org"};
    QTest::newRow("mail with trailing comma") << "x anna@example.org, bob" << QStringList{"anna@example.org"};
    QTest::newRow("at sign ends the line") << "write to bob@" << QStringList();
    // An at sign in first position does not turn the line into a mail line, so the www link is
    // found as well.
    QTest::newRow("at sign first") << "@home www.x.org" << QStringList{"@home", "www.x.org"};
    QTest::newRow("quoted") << "> see www.example.org" << QStringList{"www.example.org"};
}

void TestComposeState::links()
{
    QFETCH(QString, line);
    QStringList found;
    // Links come as positions in the line, and cutting them out shows that start and length
    // exclude the full stop or comma after them.
    for (const TextLink &link : findTextLinks(line))
        found << line.mid(link.start, link.length);
    QTEST(found, "links");
}

// The main function made here starts no GUI, so the tests run without a display. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestComposeState)
#include "tst_composestate.moc"
