// Signatures, texts, spelling and printing in the plain and the HTML composer, driven
// offscreen with keys and clicks: what reaches the Outbox file, the usage counts and the
// window state.
#include "ComposerWindowTest.h"

#include "common/StoreFixture.h"
#include "compose/OutgoingQueue.h"
#include "compose/PythonMessageCheck.h"
#include "compose/ui/ComposeMailHtmlWindow.h"
#include "compose/ui/ComposeMailWindow.h"
#include "compose/ui/ComposerActions.h"
#include "compose/ui/SelectSigTextWindow.h"
#include "compose/ui/SignatureEditors.h"
#include "rules/Rules.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QSqlError>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>

using korvo::test::answerBox;

namespace {

// Acts on the next modal dialog once it shows.
void whenDialog(std::function<void(QDialog *)> act)
{
    // The action that opens a dialog usually blocks in the dialog's own event loop, so a caller
    // sets this up first and then triggers the action; the timer still fires inside that nested
    // loop. Nothing stops the polling before a dialog shows, so a call without a dialog would
    // catch a later one.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A modal widget that is no QDialog, or a dialog that is not visible yet, leaves the timer
        // running, and the next tick 20 ms later looks again.
        if (!dialog || !dialog->isVisible())
            return;
        // Deletion is only scheduled here, because this lambda and the captured act belong to the
        // timer's connection and are still in use. Scheduling it before act() also keeps the timer
        // from serving a second dialog.
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

// Looks through the whole widget tree for a control by type and object name. A missing one ends
// the test program through qFatal, which is why callers use the result without a null check.
// Renaming a control in a window therefore breaks the tests at run time, not at compile time.
template <typename T> T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Finds the window among the application's top-level widgets, hidden ones included, so a non-null
// result does not mean the user can see it; tests that care ask isVisible() as well. Null means
// that the window has been deleted or was not made yet.
TfrmSelectSigText *sigTextWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TfrmSelectSigText *>(widget))
            return window;
    return nullptr;
}

// Searches the first column of the top-level entries for the exact name. No match and several
// matches both end the program, so a test must give the entries it selects distinct names.
void selectByName(QTreeWidget *list, const QString &name)
{
    const QList<QTreeWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
    if (found.size() != 1)
        qFatal("no single entry %s", qPrintable(name));
    list->setCurrentItem(found.first());
}

} // namespace

// Each test function runs between its own init() and cleanup(), with a new store, profile and set
// of signature windows, so no signature, text or usage count carries over from one test to the
// next.
class TestSignatureTextWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ctrlNumberAndSignatureReachTheOutbox();
    void replyGetsTheRuleChosenSignature();
    void htmlComposerTakesSignaturesAndTexts();
    void windowFollowsAndClosesWithTheLastComposer();
    void completionListAndSelectionToTexts();
    void spellingMarksNeverReachTheMessage();
    void htmlSpellingMarksNeverReachTheMessageOrPaper();
    void printsToPdf();
    void editorsRefuseTakenNames();

private:
    // The stored text uses CRLF line ends, as the tests pass it. Column and row count from 1 and
    // say where the caret goes inside the signature once it is inserted. A ruleId of -1 binds the
    // signature to no rule.
    int addSignature(const QString &name, const QString &stored, int col, int row, bool isDefault,
                     int ruleId = -1);
    int addText(const QString &name, const QString &stored, int usage, const QString &files = QString(),
                int ruleId = -1);
    void exec(const QString &sql);
    // Gives the raw bytes of the queued message, or an empty array unless the Outbox holds exactly
    // one message with a readable file. The tests then fail on the missing content.
    QByteArray outboxMessage();
    TfrmComposeMail *openNew(const QString &to = QStringLiteral("bob@example.org"));

    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<FreshProfile> m_profile;
    // Shared with m_sigTexts, so rules a test loads into this object after init() also decide
    // which signatures and texts are offered.
    std::shared_ptr<TRulesExec> m_rules;
    std::unique_ptr<SignatureTextWindows> m_sigTexts;
    Settings m_settings;
};

// The order matters: the account row must be in the table before LoadAccountNames() reads it, and
// the signature windows are built from the store, the settings and the rules, so they come last.
void TestSignatureTextWindow::init()
{
    m_store = std::make_unique<StoreFixture>();
    m_profile = std::make_unique<FreshProfile>();
    m_settings = settingsFor(*m_profile);
    // Without zipping, an attached file goes into the message as it is, which lets a test look for
    // the base64 form of its contents.
    m_settings.ComposeMail.ZipMode = int(ZipMode::Never);
    m_settings.ComposeMail.ReplySubjectPrefix = QStringLiteral("Re");
    exec(R"(INSERT INTO "Accounts" ("Name", "UserName", "UserMailAddress", "Default")
            VALUES ('Home', 'Anna Berg', 'anna@example.org', 1))");
    m_store->dm->LoadAccountNames();
    m_rules = std::make_shared<TRulesExec>();
    m_sigTexts = std::make_unique<SignatureTextWindows>(*m_store->dm, m_settings, m_rules);
    // The composers reach the signature windows through this plain pointer, which owns nothing. It
    // has to be set before a test opens a composer, and cleanup() takes it back before the object
    // goes.
    setComposerSignatureTexts(m_sigTexts.get());
}

// Composers can still be open here, after a failed check or because the test left them so. They
// are deleted and not closed, since closing a changed one would ask a question that nobody
// answers.
void TestSignatureTextWindow::cleanup()
{
    // Guarded pointers, because deleting one window may take others along: an entry that has gone
    // turns null, and deleting null does nothing. Collecting first also keeps the loop off a list
    // of widgets that is changing.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmComposeMail *>(widget) || qobject_cast<TfrmComposeMailHTML *>(widget))
            windows << widget;
    for (const QPointer<QWidget> &window : std::as_const(windows))
        delete window.data();
    // From here on the order is the reverse of init(): first the pointer, then the signature
    // windows, then the store they were built from.
    setComposerSignatureTexts(nullptr);
    m_sigTexts.reset();
    m_store.reset();
}

// Runs on the settings connection, the one the signatures, texts, rules and accounts are read
// from. A failing statement ends the program with the SQL and the error, so a slip in the test
// data does not show up later as a puzzling mismatch.
void TestSignatureTextWindow::exec(const QString &sql)
{
    QSqlQuery q(m_store->dm->settingsConnection());
    if (!q.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

int TestSignatureTextWindow::addSignature(const QString &name, const QString &stored, int col, int row,
                                          bool isDefault, int ruleId)
{
    QSqlQuery q(m_store->dm->settingsConnection());
    q.prepare(R"(INSERT INTO "Signatures" ("Priority", "RuleId", "Col", "Row", "Signature", "Name", "Default")
                 VALUES (0, ?, ?, ?, ?, ?, ?))");
    // Values are bound by position, so this list follows the question marks (rule, column, row,
    // text, name, default) and not the order of the parameters. A change to the column list above
    // needs the same change here.
    for (const QVariant &value : {QVariant(ruleId), QVariant(col), QVariant(row), QVariant(stored), QVariant(name),
                                  QVariant(isDefault)})
        q.addBindValue(value);
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    return q.lastInsertId().toInt();
}

// Every text starts with SignatureId -1, bound to no signature; a test that needs such a binding
// updates the row afterwards with the returned id. The usage count matters to the callers, as it
// decides the order in which texts are offered.
int TestSignatureTextWindow::addText(const QString &name, const QString &stored, int usage, const QString &files,
                                     int ruleId)
{
    QSqlQuery q(m_store->dm->settingsConnection());
    q.prepare(R"(INSERT INTO "Texts" ("SignatureId", "RuleId", "Name", "UsageCount", "Text", "Files")
                 VALUES (-1, ?, ?, ?, ?, ?))");
    // Bound by position: rule, name, usage count, text, files.
    for (const QVariant &value : {QVariant(ruleId), QVariant(name), QVariant(usage), QVariant(stored), QVariant(files)})
        q.addBindValue(value);
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    return q.lastInsertId().toInt();
}

QByteArray TestSignatureTextWindow::outboxMessage()
{
    const QList<MailRow> rows = m_store->dm->folderMessages(m_store->folder(RequiredFolderKind::Outbox));
    if (rows.size() != 1)
        return QByteArray();
    QFile file(m_store->dm->messageFilePath(rows.first()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The recipient is filled in from the start, so a test needs to add only a subject and some text
// before it sends.
TfrmComposeMail *TestSignatureTextWindow::openNew(const QString &to)
{
    return openPlainComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, to, false);
}

void TestSignatureTextWindow::ctrlNumberAndSignatureReachTheOutbox()
{
    QTemporaryDir files;
    const QString price = files.filePath(QStringLiteral("prices.txt"));
    QFile priceFile(price);
    QVERIFY(priceFile.open(QIODevice::WriteOnly));
    priceFile.write("10 EUR\n");
    priceFile.close();

    addSignature(QStringLiteral("Anna"), QStringLiteral("\r\n-- \r\nAnna Berg\r\n"), 1, 1, true);
    const int work = addSignature(QStringLiteral("Work"), QStringLiteral("\r\n-- \r\nA. Berg, Work Ltd.\r\n"), 1, 1, false);
    // Usage counts of 9, 5 and 0 put Thanks first and Greeting second, although Greeting is added
    // before it. Bye has never been used: the window still lists it, but it is expected to have no
    // number key.
    addText(QStringLiteral("Greeting"), QStringLiteral("Dear customer,\r\n"), 5);
    const int thanks = addText(QStringLiteral("Thanks"), QStringLiteral("Thank you for your order.\r\n"), 9, price);
    addText(QStringLiteral("Bye"), QStringLiteral("Bye\r\n"), 0);

    // Sending deletes the composer by itself, so the guarded pointer turning null is how the test
    // sees that the window has gone.
    QPointer<TfrmComposeMail> window = openNew();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *editor = child<QPlainTextEdit>(window, "Editor");
    // The default signature, with the caret where its editor left it: before it.
    QCOMPARE(editor->toPlainText(), QStringLiteral("\n-- \nAnna Berg"));
    QCOMPARE(editor->textCursor().position(), 0);
    QVERIFY(!window->isChanged());

    // Ctrl+1 inserts the most used text at the caret, position 0. The stored text ends in CRLF,
    // but that last line break is dropped: the one before the "-- " line is the signature's own
    // first line.
    QTest::keyClick(editor, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Thank you for your order.\n-- \nAnna Berg"));
    // The file stored with the text is attached along with it.
    QCOMPARE(child<QTreeWidget>(window, "vstAttach")->topLevelItemCount(), 1);
    // Return splits the line at the caret, which stands after the inserted text, so the next text
    // gets a line of its own above the signature.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_2, Qt::ControlModifier);
    // Ctrl+3 has no text: nothing happens.
    QTest::keyClick(editor, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Thank you for your order.\nDear customer,\n-- \nAnna Berg"));

    // The other signature, chosen in the signature/text window, takes the first one's place.
    child<QAction>(window, "acInsSigText")->trigger();
    TfrmSelectSigText *sigText = sigTextWindow();
    QVERIFY(sigText);
    QVERIFY(sigText->isVisible());
    auto *texts = child<QTreeWidget>(sigText, "vstTexts");
    QCOMPARE(texts->topLevelItemCount(), 3);
    QCOMPARE(texts->topLevelItem(0)->text(0), QStringLiteral("Thanks"));
    selectByName(child<QTreeWidget>(sigText, "vstSignatures"), QStringLiteral("Work"));
    // The old signature is swapped out wherever it stands by now: two lines were put above it
    // since the composer opened, and they must survive the change.
    QTest::mouseClick(child<QPushButton>(sigText, "btnInsertSignature"), Qt::LeftButton);
    QCOMPARE(editor->toPlainText(),
             QStringLiteral("Thank you for your order.\nDear customer,\n-- \nA. Berg, Work Ltd."));
    QCOMPARE(window->currentSignatureId(), work);

    child<QLineEdit>(window, "edSubject")->setText(QStringLiteral("Your order"));
    child<QAction>(window, "acSendLater")->trigger();
    QTRY_VERIFY(!window);

    const QByteArray raw = outboxMessage();
    // The space at the end of the "-- " line is written as =20, since quoted-printable does not
    // allow a bare space at a line end. The text typed around it goes out with CRLF line ends.
    QVERIFY2(raw.contains("Thank you for your order.\r\nDear customer,\r\n--=20\r\nA. Berg, Work Ltd.\r\n"), raw.constData());
    // Searched as a whole line, because the sender's name is Anna Berg too and may stand in the
    // header.
    QVERIFY(!raw.contains("\r\nAnna Berg\r\n"));
    // The seven bytes of the price file become MTAgRVVSCg==, found in the message only because
    // zipping is off.
    QVERIFY(raw.contains(QByteArray("10 EUR\n").toBase64()));
    // The last composer took the window with it, and its uses reached the table.
    QTRY_VERIFY(!sigTextWindow());
    // Started at 9 and used once, so 10. The count is read only after the signature window has
    // gone.
    QCOMPARE(locateTextSnippet(m_store->dm->settingsConnection(), thanks)->usageCount, 10);
    // The window was visible when the last composer closed, and that is remembered in the profile
    // folder for the next session. The case where the user closed it before is in
    // windowFollowsAndClosesWithTheLastComposer().
    QVERIFY(ReadWindowActive(m_settings.profileFolder, QStringLiteral("TfrmSelectSigText")));
    m_store->verifyStore();
}

// Takes the steps of the plain composer's test through the HTML one, with angle brackets and an
// ampersand in the stored texts, to show that both composers share the behaviour and that stored
// text is never read as markup.
void TestSignatureTextWindow::htmlComposerTakesSignaturesAndTexts()
{
    const int anna = addSignature(QStringLiteral("Anna"), QStringLiteral("\r\n-- \r\nAnna Berg\r\n"), 1, 1, true);
    addSignature(QStringLiteral("Work"), QStringLiteral("\r\n-- \r\nA. Berg <Work & Co>\r\nSales\r\n"), 3, 2, false);
    addText(QStringLiteral("Markup"), QStringLiteral("Dear <b>customer</b>,\r\n"), 5);
    const int thanks = addText(QStringLiteral("Thanks"), QStringLiteral("Thank you for your order.\r\n"), 9);

    QPointer<TfrmComposeMailHTML> window = openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage,
                                                            QStringLiteral("bob@example.org"), -1, nullptr);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *editor = child<QTextEdit>(window, "Editor");
    QCOMPARE(editor->toPlainText(), QStringLiteral("\n-- \nAnna Berg"));
    QCOMPARE(editor->textCursor().position(), 0);
    QCOMPARE(window->currentSignatureId(), anna);
    QVERIFY(!window->isChanged());
    // The cast turns the window into the interface type that currentComposer() returns. QCOMPARE
    // needs both sides to have the same type, and the interface part of an object may lie at
    // another address than the window itself.
    QCOMPARE(m_sigTexts->currentComposer(), static_cast<ISigTextComposer *>(window.data()));

    QTest::keyClick(editor, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Thank you for your order.\nDear <b>customer</b>,\n-- \nAnna Berg"));
    QVERIFY(window->isChanged());

    // A signature chosen in the window takes the opening one's place, the caret at its column 3, line 2.
    child<QAction>(window, "acInsSigText")->trigger();
    TfrmSelectSigText *sigText = sigTextWindow();
    QVERIFY(sigText);
    selectByName(child<QTreeWidget>(sigText, "vstSignatures"), QStringLiteral("Work"));
    QTest::mouseClick(child<QPushButton>(sigText, "btnInsertSignature"), Qt::LeftButton);
    // The tags count as ordinary characters here. The first line takes 26 places with its break
    // and the second 22, so the "-- " line starts at 48 and the caret is expected at 50, column 3
    // of that line.
    const QString expectedText =
        QStringLiteral("Thank you for your order.\nDear <b>customer</b>,\n-- \nA. Berg <Work & Co>\nSales");
    QCOMPARE(editor->toPlainText(), expectedText);
    // The signature's second line is its "-- ".
    QCOMPARE(editor->textCursor().position(), expectedText.indexOf(QStringLiteral("-- \nA.")) + 2);

    child<QLineEdit>(window, "edSubject")->setText(QStringLiteral("Your order"));
    child<QAction>(window, "acSendLater")->trigger();
    QTRY_VERIFY(!window);
    QTRY_VERIFY(!sigTextWindow());
    QCOMPARE(locateTextSnippet(m_store->dm->settingsConnection(), thanks)->usageCount, 10);

    // The stored texts went in as text, in both alternatives: no markup of theirs is HTML.
    const QByteArray raw = outboxMessage();
    QVERIFY(!raw.isEmpty());
    // The Python check reads a file, so the queued bytes are written out unchanged into the
    // profile folder first.
    const QString copy = m_profile->filePath(QStringLiteral("queued.eml"));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(raw) == raw.size());
    file.close();
    // The composer stamps the date itself, so the expected value is read back from the message: 8
    // is the length of the line break and "Date: ", and the cut at the carriage return leaves the
    // bare date.
    const QByteArray dateLine = raw.mid(raw.indexOf("\r\nDate: ") + 8).split('\r').first();
    // The plain part must hold the text as the editor showed it, and the HTML part the same text
    // with its special characters escaped. The absent entries would betray a tag that went in as
    // markup or a first signature that was not replaced.
    const QJsonObject expected{
        {"from", QJsonObject{{"name", "Anna Berg"}, {"addr", "anna@example.org"}}},
        {"to", QJsonArray{QJsonObject{{"name", ""}, {"addr", "bob@example.org"}}}},
        {"subject", "Your order"},
        {"date", QDateTime::fromString(QString::fromLatin1(dateLine), Qt::RFC2822Date).toSecsSinceEpoch()},
        {"mailer", mailerText()},
        {"tree",
         QJsonObject{{"type", "multipart/alternative"},
                     {"children",
                      QJsonArray{QJsonObject{{"type", "text/plain"}, {"contains", QJsonArray{expectedText}}},
                                 QJsonObject{{"type", "text/html"},
                                             {"contains", QJsonArray{"Dear &lt;b&gt;customer&lt;/b&gt;,",
                                                                     "A. Berg &lt;Work &amp; Co&gt;", "Sales"}},
                                             {"absent", QJsonArray{"<b>customer", "Anna Berg"}}}}}}}};
    const QString findings = checkMessageWithPython(copy, expected);
    QVERIFY2(findings.isEmpty(), qPrintable(findings));
    m_store->verifyStore();
}

// A signature bound to a rule wins over the default one when the answered message matches the
// rule, and texts bound to the rule are offered only then.
void TestSignatureTextWindow::replyGetsTheRuleChosenSignature()
{
    exec(R"(INSERT INTO "Rules" ("Id", "Active", "Order", "Name", "Execute", "Action", "Data")
            VALUES (40, 1, 0, 'Invoices', 3, 0, ''))");
    exec(R"(INSERT INTO "RuleConditions" ("RuleId", "Field", "Value") VALUES (40, 4, 'invoice'))");
    // The rows must be in the tables before this call. The rules object is the one m_sigTexts
    // already holds, so nothing has to be rebuilt.
    m_rules->LoadRules(m_store->dm->settingsConnection());
    addSignature(QStringLiteral("Anna"), QStringLiteral("-- \r\nAnna\r\n"), 1, 1, true);
    // Column 3 of row 2 puts the caret after "Bi" in "Billing office", with 12 characters behind
    // it.
    addSignature(QStringLiteral("Billing"), QStringLiteral("-- \r\nBilling office\r\n"), 3, 2, false, 40);
    addText(QStringLiteral("Always"), QStringLiteral("always\r\n"), 0);
    addText(QStringLiteral("Payment terms"), QStringLiteral("30 days\r\n"), 0, QString(), 40);

    // Puts a message with the given subject into the inbox as a received one and opens a reply to
    // it, since the rules are matched against the message being answered.
    const auto reply = [this](const QByteArray &subject) {
        const QString path = m_store->download(m_store->inbox(), StoreFixture::message(subject));
        const qint64 id = m_store->dm->AddReceivedMessage(path, m_store->inbox()).messageId;
        return openReplyComposer(*m_store->dm, m_settings, id, false);
    };
    // The condition's value is written in lower case and the subject has a capital I, so the match
    // must not depend on case.
    QPointer<TfrmComposeMail> invoice = reply("Invoice 2003-17");
    QVERIFY(invoice);
    auto *editor = child<QPlainTextEdit>(invoice, "Editor");
    QVERIFY2(editor->toPlainText().endsWith(QStringLiteral("> Hello.\n-- \nBilling office")),
             qPrintable(editor->toPlainText()));
    // Column 3 of the signature's second line.
    QCOMPARE(editor->textCursor().position(), editor->toPlainText().size() - QStringLiteral("lling office").size());
    // Both texts are offered: the one without a rule and the one bound to rule 40.
    QCOMPARE(m_sigTexts->textEntries(invoice).size(), 2);

    QPointer<TfrmComposeMail> lunch = reply("Lunch");
    QVERIFY(lunch);
    QVERIFY(child<QPlainTextEdit>(lunch, "Editor")->toPlainText().endsWith(QStringLiteral("-- \nAnna")));
    // This subject matches no rule, so the text bound to rule 40 is left out, as its signature
    // was.
    const QList<TextListEntry> offered = m_sigTexts->textEntries(lunch);
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.first().name, QStringLiteral("Always"));
}

// One signature window serves both composers. It inserts into the composer used last, falls silent
// when that one closes, and goes at the latest with the last composer.
void TestSignatureTextWindow::windowFollowsAndClosesWithTheLastComposer()
{
    const int plain = addSignature(QStringLiteral("Plain"), QStringLiteral("-- \r\nPlain\r\n"), 1, 1, true);
    const int formal = addSignature(QStringLiteral("Formal"), QStringLiteral("-- \r\nFormal\r\n"), 1, 1, false);
    const int bound = addText(QStringLiteral("Formal closing"), QStringLiteral("Yours faithfully\r\n"), 0);
    // Binds the text to the Formal signature. Rule 77 does not exist in this test, so the
    // signature is the only thing that can bring the text into the list.
    exec(QStringLiteral(R"(UPDATE "Texts" SET "RuleId" = 77, "SignatureId" = %1 WHERE "ID" = %2)").arg(formal).arg(bound));
    addText(QStringLiteral("Hi"), QStringLiteral("Hi\r\n"), 0);

    QPointer<TfrmComposeMail> first = openNew();
    QPointer<TfrmComposeMail> second = openNew();
    QVERIFY(first && second);
    // Not shown: it was not open when the last composer closed.
    QVERIFY(sigTextWindow());
    QVERIFY(!sigTextWindow()->isVisible());
    QCOMPARE(m_sigTexts->currentComposer(), second.data());

    // Makes the older composer the current one again, and the window now shows that composer's
    // signature.
    m_sigTexts->showFor(first);
    TfrmSelectSigText *sigText = sigTextWindow();
    QCOMPARE(m_sigTexts->currentComposer(), first.data());
    QCOMPARE(sigText->currentSignatureId(), plain);
    auto *texts = child<QTreeWidget>(sigText, "vstTexts");
    QCOMPARE(texts->topLevelItemCount(), 1);
    // For new mail, choosing the formal signature offers the text bound to it.
    selectByName(child<QTreeWidget>(sigText, "vstSignatures"), QStringLiteral("Formal"));
    QTest::mouseClick(child<QPushButton>(sigText, "btnInsertSignature"), Qt::LeftButton);
    QCOMPARE(texts->topLevelItemCount(), 2);
    QVERIFY(child<QPlainTextEdit>(first, "Editor")->toPlainText().endsWith(QStringLiteral("Formal")));
    QVERIFY(child<QPlainTextEdit>(second, "Editor")->toPlainText().endsWith(QStringLiteral("Plain")));
    // Both texts are listed already, so asking for all of them must neither add an entry nor
    // double one.
    child<QCheckBox>(sigText, "cbShowAll")->click();
    QCOMPARE(texts->topLevelItemCount(), 2);

    // A text goes into the composer used last, twice, counted once per use.
    selectByName(texts, QStringLiteral("Hi"));
    // Return in the list and the button below it do the same thing. The entry stays selected
    // between the two, and as each insertion drops the text's final line break, the two join into
    // "HiHi".
    QTest::keyClick(texts, Qt::Key_Return);
    QTest::mouseClick(child<QPushButton>(sigText, "btnInsertText"), Qt::LeftButton);
    QVERIFY(child<QPlainTextEdit>(first, "Editor")->toPlainText().startsWith(QStringLiteral("HiHi")));

    QString asked;
    // Set up before close(), because the question is modal and close() does not return until it is
    // answered.
    answerBox(QMessageBox::Yes, &asked);
    first->close();
    QTRY_VERIFY(!first);
    QCOMPARE(asked, QStringLiteral("File is changed, exit anyway?"));
    // The other plain composer keeps the window; it no longer inserts into the closed one.
    QVERIFY(sigTextWindow());
    // The remaining composer does not become the current one by itself. With none current, the
    // click that follows must have no effect, neither inserting nor counting.
    QCOMPARE(m_sigTexts->currentComposer(), nullptr);
    QTest::mouseClick(child<QPushButton>(sigText, "btnInsertText"), Qt::LeftButton);
    QVERIFY(!child<QPlainTextEdit>(second, "Editor")->toPlainText().contains(QStringLiteral("Hi")));

    // The user closes the window; the last composer records that it was not open.
    sigText->close();
    QTRY_VERIFY(!sigTextWindow());
    const int hi = loadTextSnippets(m_store->dm->settingsConnection()).last().id;
    // Two insertions make 2; the click after the composer had closed is not among them.
    QCOMPARE(locateTextSnippet(m_store->dm->settingsConnection(), hi)->usageCount, 2);
    // No answer is prepared here: this composer holds nothing but its opening signature, so it
    // closes without a question.
    second->close();
    QTRY_VERIFY(!second);
    QVERIFY(!ReadWindowActive(m_settings.profileFolder, QStringLiteral("TfrmSelectSigText")));
}

// Covers the two other ways between editor and texts: picking a text from the pop-up list at the
// caret, and storing selected words as a new text.
void TestSignatureTextWindow::completionListAndSelectionToTexts()
{
    QTemporaryDir files;
    const QString map = files.filePath(QStringLiteral("map.txt"));
    QFile mapFile(map);
    QVERIFY(mapFile.open(QIODevice::WriteOnly));
    mapFile.write("north\n");
    mapFile.close();
    addText(QStringLiteral("Directions"), QStringLiteral("Turn left.\r\n"), 0, map);
    addText(QStringLiteral("Bye"), QStringLiteral("Bye\r\n"), 3);

    QPointer<TfrmComposeMail> window = openNew();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *editor = child<QPlainTextEdit>(window, "Editor");
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    auto *completion = window->findChild<QMenu *>(QStringLiteral("scpTexts"));
    QVERIFY(completion);
    QTRY_VERIFY(completion->isVisible());
    QStringList names;
    QAction *directions = nullptr;
    // The most used text comes first, so Bye with a count of 3 stands before Directions, which was
    // added earlier. Unlike the number keys, the list also offers a text that was never used.
    // Separators have no text and would spoil the comparison.
    for (QAction *item : completion->actions()) {
        if (item->isSeparator())
            continue;
        names << item->text();
        if (item->text() == QLatin1String("Directions"))
            directions = item;
    }
    QCOMPARE(names, (QStringList{"Bye", "Directions"}));
    // Triggering the action from code does not close the menu as a click would, so the test closes
    // it itself.
    directions->trigger();
    completion->close();
    QCOMPARE(editor->toPlainText(), QStringLiteral("Turn left."));
    QCOMPARE(child<QTreeWidget>(window, "vstAttach")->topLevelItemCount(), 1);

    // The selected words become a new text, offered at once.
    editor->selectAll();
    // Must be set up before the action is triggered below: the dialog that asks for the name is
    // modal and holds up the trigger() call until it is accepted.
    whenDialog([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("edName"))->setText(QStringLiteral("Left"));
        dialog->accept();
    });
    child<QAction>(window, "acAddSelectionToTexts")->trigger();
    const std::optional<TextSnippet> added = textSnippetByName(m_store->dm->settingsConnection(), QStringLiteral("Left"));
    QVERIFY(added);
    QCOMPARE(added->text, QStringLiteral("Turn left."));
    // The two stored texts and the new one; the open composer sees it without being reopened.
    QCOMPARE(m_sigTexts->textEntries(window).size(), 3);
}

void TestSignatureTextWindow::spellingMarksNeverReachTheMessage()
{
    QPointer<TfrmComposeMail> window = openNew();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *editor = child<QPlainTextEdit>(window, "Editor");

    // "Auto" with too few words to tell the language.
    QString said;
    answerBox(QMessageBox::Ok, &said);
    // With nothing typed there is no language to detect, so the check reports failure and its menu
    // item must not stay ticked.
    QVERIFY(!window->SpellCheck());
    QCOMPARE(said, QStringLiteral("Can not detect language. Please write some more words."));
    QVERIFY(!child<QAction>(window, "acSpellCheck")->isChecked());

    const QString typed = QStringLiteral("Thank you for the wrold and the letter.\n> a quoted mistaek");
    // Types the lines key by key as a user would. The test has added no signature, so the editor
    // is empty at the first line, and Return is pressed only before the second.
    for (const QString &line : typed.split(u'\n')) {
        if (!editor->toPlainText().isEmpty())
            QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, line);
    }
    QVERIFY(window->SpellCheck());
    QVERIFY(child<QAction>(window, "acSpellCheck")->isChecked());
    // The detected language is the one the menu shows.
    QVERIFY(child<QAction>(window, "acLanguage5")->isChecked());

    const QTextBlock first = editor->document()->firstBlock();
    // The marks are extra formats on the block's layout and not part of the document's own
    // character formats. That is what keeps them out of the text that is sent.
    const QList<QTextLayout::FormatRange> marks = first.layout()->formats();
    // The word starts at 18, after "Thank you for the ", and is 5 characters long; exactly this
    // range must be marked and no other.
    const int wrold = int(typed.indexOf(QStringLiteral("wrold")));
    const bool marked = std::any_of(marks.begin(), marks.end(), [wrold](const QTextLayout::FormatRange &range) {
        return range.start == wrold && range.length == 5
               && range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline;
    });
    QVERIFY(marked);
    QCOMPARE(marks.size(), 1);
    // Quoted lines are not checked.
    QVERIFY(first.next().layout()->formats().isEmpty());
    // Position 20 lies inside the misspelt word, so any place in a word will do to get its
    // suggestions. Position 0 is in "Thank", which is spelt correctly and offers none.
    QVERIFY(window->suggestionsAt(wrold + 2).contains(QStringLiteral("world")));
    QVERIFY(window->suggestionsAt(0).isEmpty());

    // Choosing the language by its menu item keeps the marks.
    child<QAction>(window, "acLanguage5")->trigger();
    QVERIFY(!editor->document()->firstBlock().layout()->formats().isEmpty());

    child<QLineEdit>(window, "edSubject")->setText(QStringLiteral("Letter"));
    child<QAction>(window, "acSendLater")->trigger();
    QTRY_VERIFY(!window);
    const QByteArray raw = outboxMessage();
    QVERIFY(raw.contains("Content-type: text/plain"));
    QVERIFY(!raw.contains("multipart"));
    // The first empty line ends the header. Everything behind it must equal the typed text
    // exactly, with CRLF line ends and a closing line break, so that nothing the marks might add
    // can slip through.
    const qsizetype body = raw.indexOf("\r\n\r\n");
    QVERIFY(body > 0);
    QCOMPARE(raw.mid(body + 4), QByteArray("Thank you for the wrold and the letter.\r\n> a quoted mistaek\r\n"));
}

void TestSignatureTextWindow::htmlSpellingMarksNeverReachTheMessageOrPaper()
{
    QPointer<TfrmComposeMailHTML> window = openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage,
                                                            QStringLiteral("bob@example.org"), -1, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *editor = child<QTextEdit>(window, "Editor");
    const QString typed = QStringLiteral("Thank you for the wrold and the letter.");
    QTest::keyClicks(editor, typed);
    auto *spellCheck = child<QAction>(window, "acSpellCheck");
    spellCheck->trigger();
    QVERIFY(spellCheck->isChecked());
    QVERIFY(child<QAction>(window, "acLanguage5")->isChecked());
    const int wrold = int(typed.indexOf(QStringLiteral("wrold")));
    // Reads the layout anew on each call, since the marks are taken off for printing and put back
    // afterwards; a list kept from before would prove nothing.
    const auto marked = [editor, wrold] {
        const QList<QTextLayout::FormatRange> marks = editor->document()->firstBlock().layout()->formats();
        return std::any_of(marks.begin(), marks.end(), [wrold](const QTextLayout::FormatRange &range) {
            return range.start == wrold && range.length == 5
                   && range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline;
        });
    };
    QVERIFY(marked());
    QVERIFY(window->suggestionsAt(wrold + 2).contains(QStringLiteral("world")));

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("letter.pdf")));
    window->printText(&printer);
    QFile pdf(printer.outputFileName());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.readAll().startsWith("%PDF-"));
    // The marks come back once the paper has the text.
    QVERIFY(marked());

    child<QLineEdit>(window, "edSubject")->setText(QStringLiteral("Letter"));
    child<QAction>(window, "acSendLater")->trigger();
    QTRY_VERIFY(!window);
    const QByteArray raw = outboxMessage();
    QVERIFY(raw.contains("text/html"));
    // Once in the plain part and once in the HTML part, both times in one piece, so no markup
    // splits the word.
    QCOMPARE(raw.count("wrold"), 2);
    // These are the traces a wavy red underline would leave in the HTML if it were saved as
    // formatting.
    for (const char *mark : {"underline", "wave", "#ff0000"})
        QVERIFY2(!raw.contains(mark), mark);
}

// 150 lines are more than one page can hold, so the text must run on to a second page and not be
// cut off at the foot of the first.
void TestSignatureTextWindow::printsToPdf()
{
    QPointer<TfrmComposeMail> window = openNew();
    QStringList lines;
    for (int line = 1; line <= 150; ++line)
        lines << QStringLiteral("Line %1 of the letter, see www.example.org.").arg(line);
    child<QPlainTextEdit>(window, "Editor")->setPlainText(lines.join(u'\n'));

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("letter.pdf")));
    window->printText(&printer);
    QFile pdf(printer.outputFileName());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // A PDF keeps its number of pages as /Count in the page tree. Reading the bytes as Latin-1
    // gives one character for each byte, so the binary parts of the file do not disturb the
    // search.
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("/Count (\\d+)")).match(QString::fromLatin1(bytes));
    QVERIFY(pages.hasMatch());
    QVERIFY2(pages.captured(1).toInt() >= 2, qPrintable(pages.captured(1)));
}

// Names count as taken without regard to case, and that must hold for letters outside ASCII too:
// "äRGER" collides with "Ärger", and "øRN" with "Ørn". The dialogs are never shown; accept() is
// called directly.
void TestSignatureTextWindow::editorsRefuseTakenNames()
{
    const QSqlDatabase db = m_store->dm->settingsConnection();
    addSignature(QStringLiteral("Ärger"), QStringLiteral("x\r\n"), 1, 1, false);

    TfrmSignatureEdit editor(db, true, -1);
    child<QLineEdit>(&editor, "edName")->setText(QStringLiteral("äRGER"));
    auto *text = child<QPlainTextEdit>(&editor, "memSignature");
    text->setPlainText(QStringLiteral("\n-- \nAnna"));
    QTextCursor caret = text->textCursor();
    caret.setPosition(4);   // line 2, column 4
    text->setTextCursor(caret);
    QString said;
    answerBox(QMessageBox::Ok, &said);
    editor.accept();
    QCOMPARE(said, QStringLiteral("There is allready a signature with this name"));
    // A refused accept() must leave the dialog open, and its result then still has its starting
    // value, Rejected.
    QCOMPARE(editor.result(), int(QDialog::Rejected));

    child<QLineEdit>(&editor, "edName")->setText(QStringLiteral("Anna"));
    editor.accept();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    const std::optional<Signature> saved = locateSignature(db, editor.savedId());
    QVERIFY(saved);
    QCOMPARE(saved->text, QStringLiteral("\n-- \nAnna"));
    QCOMPARE(saved->col, 4);
    QCOMPARE(saved->row, 2);

    // A text made from a composer's selection, with a file that went meanwhile.
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone.pdf"));
    const int stored = addText(QStringLiteral("Ørn"), QStringLiteral("x\r\n"), 3, gone);
    // Prepared before the dialog is made, because the constructor itself reports the missing file
    // and would otherwise wait for an answer.
    answerBox(QMessageBox::Ok, &said);
    TfrmTextEdit existing(db, false, stored, QString());
    QCOMPARE(said, QStringLiteral("Can not find file to attach: \r%1").arg(gone));
    // The file that has gone is dropped from the list, while the dialog still opens for the rest
    // of the text.
    QCOMPARE(child<QTreeWidget>(&existing, "vstFiles")->topLevelItemCount(), 0);

    TfrmTextEdit fresh(db, true, -1, QStringLiteral("Selected\nlines"));
    child<QLineEdit>(&fresh, "edName")->setText(QStringLiteral("øRN"));
    answerBox(QMessageBox::Ok, &said);
    fresh.accept();
    QCOMPARE(said, QStringLiteral("There is allready a text with this name"));
    child<QLineEdit>(&fresh, "edName")->setText(QStringLiteral("Selection"));
    fresh.accept();
    QCOMPARE(fresh.result(), int(QDialog::Accepted));
    QCOMPARE(textSnippetByName(db, QStringLiteral("Selection"))->text, QStringLiteral("Selected\nlines"));

    // Editing a row that is gone does not open.
    exec(QStringLiteral(R"(DELETE FROM "Texts" WHERE "ID" = %1)").arg(stored));
    // The constructor reports the missing row by throwing, so making the dialog is the whole test.
    // The lambda gives the declaration a place inside the macro.
    QVERIFY_THROWS_EXCEPTION(KorvoError, [&] { TfrmTextEdit gone(db, false, stored, QString()); }());
}

// Creates a full QApplication, which the windows, menus and dialogs of these tests need.
QTEST_MAIN(TestSignatureTextWindow)
#include "tst_signaturetextwindow.moc"
