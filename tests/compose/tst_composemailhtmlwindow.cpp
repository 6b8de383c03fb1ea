// The HTML composer driven with keys, clicks and drops, offscreen: what it queues (read
// back by Python's email package under the strict policy), what the sending pass hands
// the SMTP server, replies and forwards of an HTML message, and closing with changes.
#include "ComposerWindowTest.h"

#include "SmtpSending.h"

#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "common/TransferRun.h"
#include "compose/ComposeDocument.h"
#include "compose/DataModuleOutbox.h"
#include "compose/HtmlExport.h"
#include "compose/OutgoingQueue.h"
#include "compose/PythonMessageCheck.h"
#include "compose/ui/ComposeMailHtmlWindow.h"
#include "compose/ui/ComposerActions.h"
#include "mailflow/SendReceiveMail.h"
#include "shell/Diverse.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "store/MailFileName.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

#include <optional>

using korvo::test::answerBox;
using korvo::test::dropFiles;

namespace {

const QByteArray TinyGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP8AAAAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList temporaryLeftovers()
{
    return QDir(TempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

} // namespace

class TestComposeMailHtmlWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typedMessageIsQueuedAndSent();
    void replyKeepsTextAndPictures();
    void forwardKeepsPicturesAndAttachments();
    void closingWithChangesAsks();
    void pastedHtmlLoadsNothing();
    void savedFileOpensAgain();
    void hyperlinkNeedsTextAndTarget();
    void mainWindowOpensHtmlComposer();

private:
    template <typename T> T *child(QWidget *window, const char *name);
    QString writeFile(const QString &name, const QByteArray &bytes);
    QByteArray queuedMessage(QString *copyPath);
    QJsonObject expectedHeader(const QByteArray &raw, const QString &subject, const QJsonArray &to);
    QStringList sendOnlyRun();
    qint64 storeFixture();

    korvo::test::TestEnv m_env;
    std::optional<korvo::test::TestUser> m_sender;
    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<QTemporaryDir> m_files;
    Settings m_settings;
    AccountRecord m_account;
};

void TestComposeMailHtmlWindow::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    m_sender = m_env.addUser(QStringLiteral("htmlcompose"));
    QVERIFY2(m_sender, qPrintable(m_env.errorString()));
}

void TestComposeMailHtmlWindow::init()
{
    m_env.clearSmtpMessages(m_sender->name);
    m_store = std::make_unique<StoreFixture>();
    m_files = std::make_unique<QTemporaryDir>();
    m_settings = Settings();
    m_settings.ComposeMail.ZipMode = int(ZipMode::Never);
    m_settings.ComposeMail.ReplySubjectPrefix = QStringLiteral("Re");
    m_settings.ComposeMail.ForwardSubjectPrefix = QStringLiteral("Fw");

    const auto account = korvo::test::saveSendingAccount(*m_store->dm, m_env, *m_sender,
                                                         m_files->filePath(PasswordProtector::defaultKeyFileName()),
                                                         QStringLiteral("Carol Stone"), true);
    QVERIFY(account);
    m_account = *account;
}

void TestComposeMailHtmlWindow::cleanup()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmComposeMailHTML *>(widget) || qobject_cast<QMainWindow *>(widget))
            windows << widget;
    for (const QPointer<QWidget> &window : std::as_const(windows))
        delete window.data();
    m_store.reset();
    m_files.reset();
}

template <typename T> T *TestComposeMailHtmlWindow::child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

QString TestComposeMailHtmlWindow::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The one message in the Outbox, with a copy beside the test files for the reader.
QByteArray TestComposeMailHtmlWindow::queuedMessage(QString *copyPath)
{
    const QList<MailRow> rows = m_store->dm->folderMessages(m_store->folder(RequiredFolderKind::Outbox));
    if (rows.size() != 1)
        return {};
    const QByteArray raw = readAll(m_store->dm->messageFilePath(rows.first()));
    *copyPath = writeFile(QStringLiteral("queued.eml"), raw);
    return raw;
}

QJsonObject TestComposeMailHtmlWindow::expectedHeader(const QByteArray &raw, const QString &subject,
                                                      const QJsonArray &to)
{
    const QByteArray dateLine = raw.mid(raw.indexOf("\r\nDate: ") + 8).split('\r').first();
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(dateLine), Qt::RFC2822Date);
    return QJsonObject{{"from", QJsonObject{{"name", "Carol Stone"}, {"addr", "carol@example.org"}}},
                       {"to", to},
                       {"subject", subject},
                       {"date", date.toSecsSinceEpoch()},
                       {"mailer", mailerText()}};
}

QStringList TestComposeMailHtmlWindow::sendOnlyRun()
{
    return korvo::test::runSendingPass(*m_store->dm, m_env, m_files->filePath(PasswordProtector::defaultKeyFileName()));
}

// The HTML message with a picture and an attachment, received into the Inbox.
qint64 TestComposeMailHtmlWindow::storeFixture()
{
    const QString path = m_store->download(m_store->inbox(), StoreFixture::readFixture("html-picture.eml"));
    return m_store->dm->AddReceivedMessage(path, m_store->inbox()).messageId;
}

void TestComposeMailHtmlWindow::typedMessageIsQueuedAndSent()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&bmp, "BMP"));
    const QString picture = writeFile(QStringLiteral("photo.bmp"), bmp.data());
    QByteArray binary(70000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7 % 256);
    const QString attachment = writeFile(QStringLiteral("data.bin"), binary);

    QPointer<TfrmComposeMailHTML> window =
        openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, QString());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Compose HTML Mail"));
    QCOMPARE(child<QLineEdit>(window, "edFrom")->text(), QStringLiteral("carol@example.org"));
    QCOMPARE(QApplication::focusWidget(), child<QComboBox>(window, "cbTo"));

    auto *to = child<QComboBox>(window, "cbTo");
    QTest::keyClicks(to->lineEdit(), "bob@example.org");
    QTest::keyClick(to->lineEdit(), Qt::Key_Return);
    QTest::keyClicks(to->lineEdit(), "\"Dana Li\" <dana@example.net>");
    // Key clicks are ASCII only.
    child<QLineEdit>(window, "edSubject")->setText(QString::fromUtf8("Grüße & pictures"));
    auto *editor = child<QTextEdit>(window, "Editor");
    editor->setFocus();
    QTest::keyClicks(editor, "Hello ");
    child<QAction>(window, "acBold")->trigger();
    QTest::keyClicks(editor, "Bob");
    child<QAction>(window, "acBold")->trigger();
    QTest::keyClicks(editor, ",");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "look: ");
    dropFiles(editor->viewport(), {picture});
    auto *attachments = child<QTreeWidget>(window, "vstAttach");
    QVERIFY(!attachments->isVisible());
    dropFiles(editor->viewport(), {attachment});
    QVERIFY(attachments->isVisible());
    QCOMPARE(attachments->topLevelItemCount(), 1);
    QVERIFY(window->isChanged());
    QVERIFY(editor->toHtml().contains(QLatin1String("font-weight:700")));

    child<QAction>(window, "acSendLater")->trigger();
    QTRY_VERIFY(!window);

    QString copy;
    const QByteArray raw = queuedMessage(&copy);
    QVERIFY(!raw.isEmpty());
    QJsonObject expected = expectedHeader(raw, QString::fromUtf8("Grüße & pictures"),
                                          // The box keeps its recipients sorted.
                                          QJsonArray{QJsonObject{{"name", "Dana Li"}, {"addr", "dana@example.net"}},
                                                     QJsonObject{{"name", ""}, {"addr", "bob@example.org"}}});
    const QString png = writeFile(QStringLiteral("expected.png"), [&image] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return buffer.data();
    }());
    expected["tree"] = QJsonObject{
        {"type", "multipart/mixed"},
        {"children",
         QJsonArray{
             QJsonObject{{"type", "multipart/alternative"},
                         {"children",
                          QJsonArray{
                              QJsonObject{{"type", "text/plain"}, {"text", "Hello Bob,\nlook: "}},
                              QJsonObject{{"type", "multipart/related"},
                                          {"children",
                                           QJsonArray{
                                               QJsonObject{{"type", "text/html"},
                                                           {"contains", QJsonArray{"Hello ", ">Bob</span>",
                                                                                   "<img src=\"cid:KorvoImg1.png\"",
                                                                                   "<title>Grüße &amp; pictures</title>"}},
                                                           {"absent", QJsonArray{"korvo-picture", "file:"}}},
                                               QJsonObject{{"type", "image/png"},
                                                           {"filename", "KorvoImg1.png"},
                                                           {"content_id", "KorvoImg1.png"},
                                                           {"disposition", "inline"},
                                                           {"file", png}},
                                           }}},
                          }}},
             QJsonObject{{"type", "application/octet-stream"},
                         {"filename", "data.bin"},
                         {"file", attachment},
                         {"disposition", "attachment"}},
         }}};
    const QString findings = checkMessageWithPython(copy, expected);
    QVERIFY2(findings.isEmpty(), qPrintable(findings));
    // The picture files went with the queued message; the user's files stay.
    QVERIFY2(temporaryLeftovers().isEmpty(), qPrintable(temporaryLeftovers().join(u' ')));
    QVERIFY(QFileInfo::exists(picture) && QFileInfo::exists(attachment));

    const QStringList errors = sendOnlyRun();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));
    const QList<korvo::test::SmtpRecord> records = m_env.smtpMessages(m_sender->name);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().message, raw);
    QStringList recipients = records.first().rcptTos;
    recipients.sort();
    QCOMPARE(recipients, QStringList({"bob@example.org", "dana@example.net"}));
}

void TestComposeMailHtmlWindow::replyKeepsTextAndPictures()
{
    const qint64 source = storeFixture();
    const QList<MailRow> rows = m_store->dm->folderMessages(m_store->inbox());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().id, source);
    // A message with no plain text is answered in the HTML composer.
    QVERIFY(answerInHtml(*m_store->dm, m_settings, rows.first().id));

    QPointer<TfrmComposeMailHTML> window =
        openHtmlComposer(*m_store->dm, m_settings, ComposeMode::Reply, QString(), rows.first().id);
    QVERIFY(window);
    QCOMPARE(child<QLineEdit>(window, "edSubject")->text(), QStringLiteral("Re: Spring news"));
    QCOMPARE(child<QComboBox>(window, "cbTo")->currentText(), QStringLiteral("Alice Martin <alice@example.com>"));
    const QString text = documentPlainText(window->document());
    QVERIFY2(text.contains(QLatin1String("----- Original Message -----\nFrom: Alice Martin\nTo: Carol \n")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Spring is here.")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("Left cell\nRight cell")));
    QVERIFY(!text.contains(QLatin1String("News")));
    QVERIFY(!text.contains(QLatin1String("alert")));
    QVERIFY(!window->isChanged());

    auto *editor = child<QTextEdit>(window, "Editor");
    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClicks(editor, "Thanks!");
    child<QAction>(window, "acSendNow")->trigger();
    QTRY_VERIFY(!window);

    QString copy;
    const QByteArray raw = queuedMessage(&copy);
    QVERIFY(!raw.isEmpty());
    QJsonObject expected = expectedHeader(raw, QStringLiteral("Re: Spring news"),
                                          QJsonArray{QJsonObject{{"name", "Alice Martin"}, {"addr", "alice@example.com"}}});
    const QString gif = writeFile(QStringLiteral("logo.gif"), TinyGif);
    expected["tree"] = QJsonObject{
        {"type", "multipart/alternative"},
        {"children",
         QJsonArray{
             QJsonObject{{"type", "text/plain"}, {"contains", QJsonArray{"Thanks!\n", "Spring is here.", "more."}}},
             QJsonObject{{"type", "multipart/related"},
                         {"children",
                          QJsonArray{
                              QJsonObject{{"type", "text/html"},
                                          {"contains", QJsonArray{"Thanks!", "Spring", "<img src=\"cid:KorvoImg1.gif\" width=\"8\"",
                                                                  "href=\"https://example.com/more\"",
                                                                  "href=\"mailto:alice@example.com\""}},
                                          {"absent", QJsonArray{"tracker.example", "file:", "alert"}}},
                              QJsonObject{{"type", "image/gif"},
                                          {"content_id", "KorvoImg1.gif"},
                                          {"disposition", "inline"},
                                          {"file", gif}},
                          }}},
         }}};
    const QString findings = checkMessageWithPython(copy, expected);
    QVERIFY2(findings.isEmpty(), qPrintable(findings));
    QVERIFY(raw.contains("In-Reply-To: <news-1@example.com>"));
    QVERIFY(StatusOfFileName(m_store->dm->LocateMessage(rows.first().id)->mailFile) & MailStatus::Reply);
}

void TestComposeMailHtmlWindow::forwardKeepsPicturesAndAttachments()
{
    const qint64 source = storeFixture();
    QVERIFY(source >= 0);
    QPointer<TfrmComposeMailHTML> window =
        openHtmlComposer(*m_store->dm, m_settings, ComposeMode::Forward, QString(), source);
    QVERIFY(window);
    QCOMPARE(child<QLineEdit>(window, "edSubject")->text(), QStringLiteral("Fw: Spring news"));
    auto *attachments = child<QTreeWidget>(window, "vstAttach");
    QVERIFY(attachments->isVisibleTo(window));
    QStringList names;
    for (int i = 0; i < attachments->topLevelItemCount(); ++i)
        names << attachments->topLevelItem(i)->text(0);
    // The picture the text shows is not attached a second time.
    QCOMPARE(names, QStringList{"notes.bin"});
    QVERIFY(!temporaryLeftovers().isEmpty());

    QTest::keyClicks(child<QComboBox>(window, "cbTo")->lineEdit(), "erin@example.net");
    child<QAction>(window, "acSendLater")->trigger();
    QTRY_VERIFY(!window);

    QString copy;
    const QByteArray raw = queuedMessage(&copy);
    QVERIFY(!raw.isEmpty());
    QVERIFY(raw.contains("cid:KorvoImg1.gif"));
    QVERIFY(raw.contains("Content-ID: <KorvoImg1.gif>"));
    QVERIFY(raw.contains(QByteArray("Notes for the spring.\n").toBase64()));
    // The forwarded copies and the pictures are gone once queued.
    QVERIFY2(temporaryLeftovers().isEmpty(), qPrintable(temporaryLeftovers().join(u' ')));
    QVERIFY(StatusOfFileName(m_store->dm->LocateMessage(source)->mailFile) & MailStatus::Forward);
}

void TestComposeMailHtmlWindow::closingWithChangesAsks()
{
    QPointer<TfrmComposeMailHTML> window =
        openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, QStringLiteral("bob@example.org"));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!window->isChanged());
    // Nothing typed: it closes without asking.
    window->close();
    QTRY_VERIFY(!window);

    window = openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, QStringLiteral("bob@example.org"));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::keyClicks(child<QTextEdit>(window, "Editor"), "Draft");
    QString asked;
    answerBox(QMessageBox::No, &asked);
    window->close();
    QCOMPARE(asked, QStringLiteral("File is changed, exit anyway?"));
    QVERIFY(window && window->isVisible());

    // A send check keeps the window and the text.
    QString said;
    answerBox(QMessageBox::Ok, &said);
    child<QAction>(window, "acSendNow")->trigger();
    QCOMPARE(said, QStringLiteral("Subject is missing"));
    QCOMPARE(window->focusWidget(), child<QLineEdit>(window, "edSubject"));
    QVERIFY(temporaryLeftovers().isEmpty());

    answerBox(QMessageBox::Yes, &asked);
    window->close();
    QTRY_VERIFY(!window);
    QCOMPARE(m_store->tableCount(R"(SELECT COUNT(*) FROM "Mails")"), 0);
}

void TestComposeMailHtmlWindow::pastedHtmlLoadsNothing()
{
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString local = m_files->filePath("local.png");
    QVERIFY(image.save(local));
    QPointer<TfrmComposeMailHTML> window =
        openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, QStringLiteral("bob@example.org"));
    auto *editor = child<QTextEdit>(window, "Editor");
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<p><b>Pasted</b> <img src=\"%1\"><img src=\"%2\"><a href=\"https://example.org/\">link</a></p>")
                     .arg(local, QUrl::fromLocalFile(local).toString()));
    QApplication::clipboard()->setMimeData(mime);
    editor->paste();
    QCOMPARE(documentPlainText(window->document()), QStringLiteral("Pasted link"));
    QVERIFY(!editor->toHtml().contains(QLatin1String("local.png")));
    QVERIFY(editor->toHtml().contains(QLatin1String("href=\"https://example.org/\"")));

    // A picture copied in the composer is pasted with it.
    QVERIFY(window->insertPictureFile(local));
    editor->moveCursor(QTextCursor::End);
    editor->moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
    editor->copy();
    editor->moveCursor(QTextCursor::Start);
    editor->paste();
    int pictures = 0;
    for (QTextBlock block = window->document().begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                ++pictures;
                QVERIFY(!window->document().Picture(it.fragment().charFormat().toImageFormat().name()).data.isEmpty());
            }
    QCOMPARE(pictures, 2);
}

void TestComposeMailHtmlWindow::savedFileOpensAgain()
{
    const QString picture = writeFile(QStringLiteral("dot.gif"), TinyGif);
    QPointer<TfrmComposeMailHTML> window =
        openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, QStringLiteral("bob@example.org"));
    child<QLineEdit>(window, "edSubject")->setText(QStringLiteral("Draft"));
    auto *editor = child<QTextEdit>(window, "Editor");
    QTest::keyClicks(editor, "Saved text ");
    QVERIFY(window->insertPictureFile(picture));
    const QString path = m_files->filePath(QStringLiteral("draft.eml"));
    QVERIFY(window->SaveToFile(path));
    QVERIFY(!window->isChanged());
    QCOMPARE(m_store->tableCount(R"(SELECT COUNT(*) FROM "Mails")"), 0);
    QVERIFY(temporaryLeftovers().isEmpty());
    const QByteArray saved = readAll(path);
    QVERIFY(saved.contains("Content-ID: <KorvoImg1.gif>"));
    QVERIFY(saved.contains("Subject: Draft"));

    QPointer<TfrmComposeMailHTML> other =
        openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, QString());
    QTest::keyClicks(child<QTextEdit>(other, "Editor"), "Before");
    QVERIFY(other->OpenFile(path));
    QCOMPARE(documentPlainText(other->document()), QStringLiteral("Before\nSaved text "));
    int pictures = 0;
    for (QTextBlock block = other->document().begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            pictures += it.fragment().charFormat().isImageFormat() ? 1 : 0;
    QCOMPARE(pictures, 1);
    // Opening adds to the message: the fields stay as they were.
    QVERIFY(child<QLineEdit>(other, "edSubject")->text().isEmpty());
}

void TestComposeMailHtmlWindow::hyperlinkNeedsTextAndTarget()
{
    QPointer<TfrmComposeMailHTML> window =
        openHtmlComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, QStringLiteral("bob@example.org"));
    auto *editor = child<QTextEdit>(window, "Editor");
    QTest::keyClicks(editor, "see ");
    QString said;
    bool filled = false;
    auto *poll = new QTimer(window);
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, poll, [&] {
        auto *dialog = qobject_cast<TfrmHyperlink *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        auto *text = child<QLineEdit>(dialog, "edText");
        QVERIFY(!text->isReadOnly());
        text->setText(QStringLiteral("the plan"));
        // Without a target the dialog stays open and says why.
        answerBox(QMessageBox::Ok, &said);
        dialog->accept();
        QVERIFY(dialog->isVisible());
        child<QLineEdit>(dialog, "edTarget")->setText(QStringLiteral("https://example.org/plan"));
        dialog->accept();
        filled = true;
    });
    poll->start();
    child<QAction>(window, "acHyperlink")->trigger();
    QVERIFY(filled);
    QCOMPARE(said, QStringLiteral("Required value is missing"));
    QTest::keyClicks(editor, " now");
    QTemporaryDir pictures;
    const HtmlBody body = exportComposedDocument(window->document(), QStringLiteral("Link"), pictures.path());
    QCOMPARE(body.plainText, QStringLiteral("see the plan now"));
    QVERIFY(body.html.contains(QLatin1String("<a href=\"https://example.org/plan\">")));
    // What is typed after the link is no part of it.
    QVERIFY(body.html.contains(QLatin1String("</a> now")) || body.html.contains(QLatin1String("</a><span")));
    QVERIFY(!body.html.contains(QLatin1String("plan now")));
}

void TestComposeMailHtmlWindow::mainWindowOpensHtmlComposer()
{
    FreshProfile profile;
    m_settings.profileFolder = profile.folder();
    TfrmMain frmMain(m_settings);
    installComposer(frmMain, *m_store->dm);
    frmMain.findChild<QAction *>("actNewMailHTML")->trigger();
    QList<TfrmComposeMailHTML *> html;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TfrmComposeMailHTML *>(widget); window && window->isVisible())
            html << window;
    QCOMPARE(html.size(), 1);

    frmMain.OpenComposer(IWindowFactory::Composer::Html, ComposeMode::MailtoText,
                         "mailto:bob@example.org?subject=Hi&body=Line%20one%0ALine%20two");
    TfrmComposeMailHTML *mailto = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TfrmComposeMailHTML *>(widget);
            window && child<QLineEdit>(window, "edSubject")->text() == QLatin1String("Hi"))
            mailto = window;
    QVERIFY(mailto);
    QCOMPARE(child<QComboBox>(mailto, "cbTo")->currentText(), QStringLiteral("bob@example.org"));
    QCOMPARE(documentPlainText(mailto->document()), QStringLiteral("Line one\nLine two"));
}

QTEST_MAIN(TestComposeMailHtmlWindow)
#include "tst_composemailhtmlwindow.moc"
