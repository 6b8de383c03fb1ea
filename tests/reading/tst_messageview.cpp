/*
 * Drives the message view, its HTML view and the picture viewer as a user would, and checks what
 * they fetch, draw, open and save. Most tests write a message file into a shared temporary folder,
 * show it through one helper and then look at three kinds of evidence: the requests a local HTTP
 * server has logged, the pixels of a grabbed widget, and the URLs caught by openers that stand in
 * for the desktop. The server and the folder live for the whole run, so request counts are
 * compared with a count taken at the start of a test. Work that ends later is awaited through the
 * event loop.
 */
#include "CanaryHttpServer.h"
#include "HostileHtml.h"
#include "ZipFixture.h"

#include "reading/HtmlSanitizer.h"
#include "reading/RemoteImageFetcher.h"
#include "reading/ui/MessageView.h"
#include "reading/ui/PictureViewer.h"
#include "reading/ui/SafeHtmlView.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Gives a square PNG of one flat colour. PNG is lossless, so the exact colour can be searched for
// on the screen afterwards.
QByteArray pngOf(Qt::GlobalColor colour, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table: the register starts
// with all bits set and is inverted at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffff;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // 0u - (crc & 1) is all ones when the bit about to be shifted out is 1 and zero otherwise,
        // so the polynomial is applied just in the first case, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// The PNG with other sizes in its IHDR chunk, its checksum made right again.
QByteArray withPngSize(QByteArray png, quint32 width, quint32 height)
{
    // IHDR data starts at byte 16, after the 8-byte signature, the chunk length and the chunk
    // type. Width and height are big-endian: 100000 is 0x000186A0 and is stored as 00 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from byte
    // 12, which puts the checksum itself at byte 29. Without this step a reader could reject the
    // file for its checksum before it looks at the size.
    const quint32 crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// Grabs the widget as it would be painted and looks for one pixel of exactly this colour. Scaled
// or blended edges don't match, so a test picture needs a flat area that survives drawing.
bool showsColour(QWidget *widget, QRgb colour)
{
    // Format_RGB32 has four bytes a pixel, which the cast of the scan line to QRgb below depends
    // on.
    const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            // The top byte is masked off on both sides, because qRgb() sets it to 0xff and only
            // the colour counts here.
            if ((line[x] & 0xffffff) == (colour & 0xffffff))
                return true;
        }
    }
    return false;
}

} // namespace

class MessageViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileMarkup_data();
    void hostileMarkup();
    void remoteModes_data();
    void remoteModes();
    void switchingMessageStopsPictures();
    void inlinePicturesByCidAndName();
    void linksOpenOnlyWebAndMail_data();
    void linksOpenOnlyWebAndMail();
    void headersArePlainText();
    void senderButtonsReachTheAddressBook();
    void plainTextWhenHtmlIsOff();
    void rawWhenDecodingIsCutShort();
    void largeHtmlSanitisedOffTheThread();
    void attachmentsSavedSafely();
    void severalAttachmentsSavedToAFolder();
    void zipListedInTheBackground();
    void pictureReduction_data();
    void pictureReduction();
    void pictureViewer();
    void unreadablePictures_data();
    void unreadablePictures();
    void attachmentsOpenByKind_data();
    void attachmentsOpenByKind();

private:
    // Writes a message with fixed From, To, Subject and Date lines and returns its path, or an
    // empty string if the file can't be opened. `headers` has to end with a newline, since the one
    // added after it makes the blank line before the body.
    QString writeMessage(const QByteArray &body, const QByteArray &headers = "Content-Type: text/html; charset=utf-8\n");
    // Fills in the placeholders of test markup: %C becomes the server's base URL, %F the path of
    // the red picture and %D the same picture as a data: URL.
    QByteArray expand(QByteArray html) const;
    void showIn(MessageView &view, const QString &path, RemoteContentMode mode, int status = 0, bool quarantine = false);

    // Holds every message file and picture of the run; QTemporaryDir removes it when the test
    // object goes.
    QTemporaryDir m_dir;
    // Shared by all tests, so its request log keeps growing. A test that counts requests has to
    // note the size first.
    std::unique_ptr<CanaryHttpServer> m_server;
    // A local file that markup may point at. Red on the screen therefore means that a file or a
    // data: URL was drawn, while the server's picture is expected in green.
    QString m_redFile;
    // Numbers the message files, so a test can write several without one replacing another.
    int m_messages = 0;
};

// Qt Test calls this once before the first test, and a failed check here stops the whole run. The
// tests use m_server and m_redFile without checking them again.
void MessageViewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<CanaryHttpServer>();
    QVERIFY(m_server->isListening());
    m_redFile = m_dir.filePath(QStringLiteral("red.png"));
    QFile red(m_redFile);
    QVERIFY(red.open(QIODevice::WriteOnly));
    red.write(pngOf(Qt::red, 64));
}

QString MessageViewTest::writeMessage(const QByteArray &body, const QByteArray &headers)
{
    // The counter goes up before use, so the first file is m1.kvf.
    const QString path = m_dir.filePath(QStringLiteral("m%1.kvf").arg(++m_messages));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("From: \"Sender\" <sender@example.com>\nTo: bob@example.org\nSubject: test\n"
               "Date: Fri, 18 Dec 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
               + headers + "\n" + body);
    return path;
}

QByteArray MessageViewTest::expand(QByteArray html) const
{
    html.replace("%C", m_server->base().toUtf8());
    html.replace("%F", m_redFile.toUtf8());
    html.replace("%D", "data:image/png;base64," + pngOf(Qt::red, 64).toBase64());
    return html;
}

// The mode and the destination check are set before the message is shown, because in the Always
// mode showing it already starts the fetching. The view gets a size and is made visible first, so
// that visibility checks and grabs of its contents have something to work on.
void MessageViewTest::showIn(MessageView &view, const QString &path, RemoteContentMode mode, int status,
                             bool quarantine)
{
    view.setRemoteContentMode(mode);
    // The server is on loopback, which the real check refuses: here only the policy decides.
    view.fetcher().setDestinationCheck([](const QHostAddress &) { return true; });
    view.resize(800, 600);
    view.show();
    view.showMessageFile(path, status, quarantine);
}

void MessageViewTest::hostileMarkup_data()
{
    QTest::addColumn<QByteArray>("html");
    for (const auto &row : kHostile)
        QTest::newRow(row[0]) << QByteArray(row[1]);
}

// Takes each piece of markup through four checks: the sanitiser's output, the view with fetching
// off, the bare HTML view with uncleaned markup, and the view with fetching at once.
void MessageViewTest::hostileMarkup()
{
    QFETCH(QByteArray, html);
    const QByteArray markup = expand(html);
    // The result is used twice: its HTML is searched for forbidden text, and its remoteImages is
    // the list of the URLs that may be requested in the last step.
    const SanitizedHtml clean = HtmlSanitizer::sanitize(QString::fromUtf8(markup));
    for (const char *forbidden : kForbiddenInOutput)
        QVERIFY2(!clean.html.contains(QLatin1String(forbidden), Qt::CaseInsensitive), forbidden);

    const int before = m_server->requests().size();
    // Connections are counted besides requests, so that a connection opened without a request
    // being sent would show up too.
    const int connectionsBefore = m_server->connections();
    {
        MessageView view;
        showIn(view, writeMessage(markup), RemoteContentMode::Never);
        // That nothing happens can't be waited for, so the event loop runs for a fixed time in
        // which an unwanted request would arrive.
        QTest::qWait(200);
        QCOMPARE(m_server->connections(), connectionsBefore);
        QCOMPARE(m_server->requests().size(), before);
        QVERIFY(!showsColour(view.htmlView().viewport(), qRgb(255, 0, 0)));
    }
    // The view holds even on markup that was never cleaned: it serves no file and no data: URL.
    {
        SafeHtmlView raw;
        THTMLParts noParts;
        raw.setParts(&noParts);
        raw.resize(800, 600);
        raw.show();
        // The markup goes in as it is, past the sanitiser, with an empty list of parts. What keeps
        // red off the screen here is the view alone.
        raw.showSanitizedHtml(QString::fromUtf8(markup));
        QTest::qWait(50);
        QVERIFY(!showsColour(raw.viewport(), qRgb(255, 0, 0)));
    }
    // Fetching at once asks for the pictures of img elements and nothing else.
    MessageView view;
    showIn(view, writeMessage(markup), RemoteContentMode::Always);
    QTest::qWait(300);
    // Starting at `before` is enough, because the first view was checked to have added no request.
    for (qsizetype i = before; i < m_server->requests().size(); ++i) {
        const QString url = m_server->base() + QString::fromLatin1(m_server->requests().at(i).path);
        // Each logged path is put back behind the server's base, so it compares with the full URLs
        // that the sanitiser collected.
        QVERIFY2(clean.remoteImages.contains(url), qPrintable(url));
    }
    QVERIFY(!showsColour(view.htmlView().viewport(), qRgb(255, 0, 0)));
}

// The setting alone decides only for an ordinary message. With a spam or blacklisted status, or in
// Quarantine, a row expects neither a fetch nor a button, whether the setting is "always" or
// "manually".
void MessageViewTest::remoteModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("quarantine");
    // This and `button` are never both true: either the pictures come by themselves, or the user
    // may ask for them, or neither.
    QTest::addColumn<bool>("fetchedOnShow");
    QTest::addColumn<bool>("button");
    QTest::newRow("always") << 0 << 0 << false << true << false;
    QTest::newRow("never") << 1 << 0 << false << false << false;
    QTest::newRow("manually") << 2 << 0 << false << false << true;
    QTest::newRow("always, spam") << 0 << 0x20 << false << false << false;
    QTest::newRow("always, blacklisted") << 0 << 0x44 << false << false << false;
    QTest::newRow("manually, spam") << 2 << 0x20 << false << false << false;
    QTest::newRow("always, Quarantine") << 0 << 0 << true << false << false;
    QTest::newRow("manually, Quarantine") << 2 << 0 << true << false << false;
}

// Checks in turn the button, the fetch on showing, the fetch on a click and the headers of the
// requests.
void MessageViewTest::remoteModes()
{
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(bool, quarantine);
    QFETCH(bool, fetchedOnShow);
    QFETCH(bool, button);
    MessageView view;
    const int before = m_server->requests().size();
    showIn(view, writeMessage(expand("<p>news</p><img src=\"%C/pic.png\">")), RemoteContentPolicy::modeFromSetting(mode),
           status, quarantine);
    auto *download = view.findChild<QPushButton *>(QStringLiteral("btnDownloadHtml"));
    QVERIFY(download);
    QCOMPARE(download->isVisible(), button);
    if (fetchedOnShow) {
        // A request and its picture arrive through the event loop, so these checks are repeated
        // until they hold or time out. The green pixels show that the picture was drawn as well as
        // fetched.
        QTRY_COMPARE(m_server->requests().size(), before + 1);
        QTRY_VERIFY(showsColour(view.htmlView().viewport(), qRgb(0, 255, 0)));
    } else {
        QTest::qWait(200);
        QCOMPARE(m_server->requests().size(), before);
    }
    // Rows with a button have fetched nothing so far, so the click has to make exactly one
    // request. The button then goes, as there is nothing left to download.
    if (button) {
        QTest::mouseClick(download, Qt::LeftButton);
        QTRY_COMPARE(m_server->requests().size(), before + 1);
        QTRY_VERIFY(showsColour(view.htmlView().viewport(), qRgb(0, 255, 0)));
        QVERIFY(!download->isVisible());
    }
    // No cookie of the picture server ever goes back, nor a referrer.
    for (const auto &request : m_server->requests()) {
        QVERIFY(request.header("cookie").isEmpty());
        QVERIFY(request.header("referer").isEmpty());
    }
}

// The slow picture comes first and keeps the fetcher occupied, so the second one is still waiting
// when the message changes.
void MessageViewTest::switchingMessageStopsPictures()
{
    MessageView view;
    const int before = m_server->requests().size();
    showIn(view, writeMessage(expand("<img src=\"%C/slow\"><img src=\"%C/pic.png\">")), RemoteContentMode::Always);
    // Waiting for the first request makes sure that the fetch is under way before the switch; a
    // switch made earlier would prove nothing about a running one.
    QTRY_COMPARE(m_server->requests().size(), before + 1);
    view.showMessageFile(writeMessage("<p>plain</p>"), 0, false);
    QTest::qWait(300);
    // The picture queued behind the slow one belonged to the message left.
    QCOMPARE(m_server->requests().size(), before + 1);
    QVERIFY(!view.fetcher().isBusy());
}

// Pictures that travel inside the message are drawn even in the Never mode, since nothing has to
// be fetched for them. The green one is found by its content id, the blue one by its file name,
// although it has a content id of its own.
void MessageViewTest::inlinePicturesByCidAndName()
{
    const QByteArray green = pngOf(Qt::green, 32).toBase64();
    const QByteArray blue = pngOf(Qt::blue, 32).toBase64();
    const QByteArray body = "--b\nContent-Type: text/html\n\n<p>a</p><img src=\"CID:pic1@x\"><img src=\"logo.png\">"
                            "<img src=\"cid:PIC1@x\">\n"
                            "--b\nContent-Type: image/png\nContent-ID: <pic1@x>\nContent-Transfer-Encoding: base64\n\n"
        + green + "\n--b\nContent-Type: image/png; name=\"logo.png\"\nContent-ID: <other@x>\n"
                  "Content-Disposition: inline; filename=\"logo.png\"\nContent-Transfer-Encoding: base64\n\n"
        + blue + "\n--b--\n";
    MessageView view;
    showIn(view, writeMessage(body, "Content-Type: multipart/related; boundary=\"b\"\n"), RemoteContentMode::Never);
    QTRY_VERIFY(showsColour(view.htmlView().viewport(), qRgb(0, 255, 0)));
    QVERIFY(showsColour(view.htmlView().viewport(), qRgb(0, 0, 255)));
    // The content id is compared exactly: "PIC1@x" finds nothing.
    QCOMPARE(view.htmlParts().IndexOf(QStringLiteral("cid:PIC1@x")), -1);
    // The "cid:" prefix is matched in any case, unlike the id behind it. The index is 0 although
    // the HTML part comes first in the body, so that part isn't counted among these.
    QCOMPARE(view.htmlParts().IndexOf(QStringLiteral("Cid:pic1@x")), 0);
}

// Each row gives a link target and where it should end up: `opened` for a URL passed to the link
// opener, `mailto` for an address sent by signal. A row with both empty expects the click to do
// nothing.
void MessageViewTest::linksOpenOnlyWebAndMail_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("mailto");
    QTest::newRow("https") << "https://example.com/x" << "https://example.com/x" << "";
    QTest::newRow("http") << "http://example.com/" << "http://example.com/" << "";
    QTest::newRow("mailto") << "mailto:bob@example.org" << "" << "bob@example.org";
    QTest::newRow("file") << "file:///etc/passwd" << "" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "" << "";
    QTest::newRow("ftp") << "ftp://example.com/" << "" << "";
    QTest::newRow("relative") << "x/../../etc/passwd" << "" << "";
    QTest::newRow("smb") << "smb://host/share" << "" << "";
}

void MessageViewTest::linksOpenOnlyWebAndMail()
{
    QFETCH(QString, href);
    QFETCH(QString, opened);
    QFETCH(QString, mailto);
    // The view refuses on its own, whatever HTML it is given.
    SafeHtmlView view;
    QList<QUrl> openedUrls;
    // The opener takes the place of the desktop's browser and records what it would have been
    // given.
    view.setLinkOpener([&openedUrls](const QUrl &url) {
        openedUrls += url;
        return true;
    });
    QStringList mails;
    connect(&view, &SafeHtmlView::mailtoClicked, this, [&mails](const QString &address) { mails += address; });
    view.resize(400, 200);
    view.show();
    // The target is escaped so that it stays inside the href attribute whatever characters a row
    // holds.
    view.showSanitizedHtml(QStringLiteral("<p><a href=\"%1\">link</a></p>").arg(href.toHtmlEscaped()));
    view.setFocus();
    // Tab moves to the only link and Return follows it, so the test needs no knowledge of where
    // the link is drawn. That requires the focus set just before.
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Return);
    // The size is compared first, because a failed QCOMPARE leaves the test and so first() isn't
    // reached on an empty list.
    QCOMPARE(openedUrls.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(openedUrls.first().toString(), opened);
    QCOMPARE(mails, mailto.isEmpty() ? QStringList() : QStringList{mailto});
}

// Markup in a header has to appear as the characters it is made of. A label that guessed its
// format could render it, so the format is checked on each label as well as the text on two of
// them.
void MessageViewTest::headersArePlainText()
{
    const QString path = writeMessage("<p>x</p>", "Content-Type: text/html\nCc: \"<img src=x>\" <c@example.com>\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // writeMessage() has a fixed subject, so it is replaced in the finished file. The new text is
    // longer than the old one, so writing from the start covers all the old bytes.
    bytes.replace("Subject: test", "Subject: <b>bold</b> <img src=\"http://127.0.0.1:9/h\">");
    file.seek(0);
    file.write(bytes);
    file.close();
    MessageView view;
    showIn(view, path, RemoteContentMode::Always);
    for (const char *name : {"lblFrom", "lblTo", "lblCc", "lblSubject", "lblDate"}) {
        auto *label = view.findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(label, name);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("lblSubject"))->text(),
             QStringLiteral("<b>bold</b> <img src=\"http://127.0.0.1:9/h\">"));
    QVERIFY(view.findChild<QLabel *>(QStringLiteral("lblCc"))->text().contains(QLatin1String("<img src=x>")));
}

// Follows both sender buttons through three states: no message, a sender with a contact, and a
// sender without one.
void MessageViewTest::senderButtonsReachTheAddressBook()
{
    MessageView view;
    QStringList asked;
    // Stands in for the address book: it knows one address and notes each question put to it.
    view.setContactLookup([&asked](const QString &address) {
        asked << address;
        return address == QLatin1String("sender@example.com");
    });
    view.show();
    auto *from = view.findChild<QToolButton *>(QStringLiteral("btnFrom"));
    auto *exists = view.findChild<QToolButton *>(QStringLiteral("btnAddressExists"));
    QVERIFY(!from->isEnabled());
    QVERIFY(!exists->isVisible());

    showIn(view, writeMessage("<p>x</p>"), RemoteContentMode::Never);
    // The lookup is asked once per message shown and gets the bare address, without the sender's
    // name.
    QCOMPARE(asked, QStringList{"sender@example.com"});
    QVERIFY(exists->isVisible());
    QSignalSpy newContact(&view, &MessageView::newContactRequested);
    QSignalSpy editContact(&view, &MessageView::editContactRequested);
    QTest::mouseClick(from, Qt::LeftButton);
    QTest::mouseClick(exists, Qt::LeftButton);
    // A new contact gets name and address, while an existing one is asked for by address alone.
    // value(0) gives an empty value if the signal never came, so a missing signal fails the
    // comparison and doesn't index past the end.
    QCOMPARE(newContact.value(0).value(0).toString(), QStringLiteral("Sender <sender@example.com>"));
    QCOMPARE(editContact.value(0).value(0).toString(), QStringLiteral("sender@example.com"));

    // A sender the address book does not know: only "From:" offers to add it.
    QFile file(writeMessage("<p>y</p>"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll().replace("sender@example.com", "other@example.com");
    file.seek(0);
    file.write(bytes);
    file.close();
    showIn(view, file.fileName(), RemoteContentMode::Never);
    QVERIFY(!exists->isVisible());
    QVERIFY(from->isEnabled());
}

// The message holds the same content in both forms, so the widget on top of the stack shows which
// one the view picked.
void MessageViewTest::plainTextWhenHtmlIsOff()
{
    const QByteArray body = "--b\nContent-Type: text/plain\n\nthe plain text\n--b\nContent-Type: text/html\n\n"
                            "<p>the html</p>\n--b--\n";
    const QString path = writeMessage(body, "Content-Type: multipart/alternative; boundary=\"b\"\n");
    MessageView view;
    view.setAllowHtml(false);
    showIn(view, path, RemoteContentMode::Never);
    auto *stack = view.findChild<QStackedWidget *>();
    auto *text = view.findChild<QPlainTextEdit *>(QStringLiteral("memoText"));
    QCOMPARE(stack->currentWidget(), text);
    QCOMPARE(text->toPlainText().trimmed(), QStringLiteral("the plain text"));
    view.setAllowHtml(true);
    // The same file is shown once more, so the setting is the only thing that differs from the
    // first look.
    view.showMessageFile(path, 0, false);
    QCOMPARE(stack->currentWidget(), &view.htmlView());
    // Without plain text the HTML is shown even with HTML off.
    view.setAllowHtml(false);
    view.showMessageFile(writeMessage("<p>only html</p>"), 0, false);
    QCOMPARE(stack->currentWidget(), &view.htmlView());
}

// When decoding runs out of time, the view shows the source of the message, headers included, as
// plain text. Pictures aren't fetched then, even in the Always mode.
void MessageViewTest::rawWhenDecodingIsCutShort()
{
    const QString path = writeMessage("<p>never <b>shown</b> as HTML</p><img src=\"" + m_server->base().toUtf8() + "/pic.png\">");
    MessageView view;
    // Every look at the clock finds another ten seconds gone.
    quint32 now = 0;
    // The faked clock returns 10000, then 20000, and so on, which makes the time limit run out at
    // once on a machine of any speed.
    view.setDecodeTickSource([&now] { return now += 10000; });
    const int before = m_server->requests().size();
    showIn(view, path, RemoteContentMode::Always);
    auto *text = view.findChild<QPlainTextEdit *>(QStringLiteral("memoText"));
    QCOMPARE(view.findChild<QStackedWidget *>()->currentWidget(), text);
    QVERIFY(text->toPlainText().contains(QLatin1String("Subject: test")));
    QVERIFY(text->toPlainText().contains(QLatin1String("<p>never <b>shown</b> as HTML</p>")));
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), before);
}

// A large HTML body is sanitised on a worker thread; a switch to another message while that
// runs shows the other message, and the late result of the first is dropped.
void MessageViewTest::largeHtmlSanitisedOffTheThread()
{
    // Repeats a padding line until the body has at least `size` bytes, with the mark at the top so
    // that the message can be told apart later.
    const auto large = [](const QByteArray &mark, qsizetype size) {
        QByteArray html = "<p>" + mark + "</p>";
        while (html.size() < size)
            html += "<p>padding <b>text</b> <i>of the</i> message</p>\n";
        return html;
    };
    // The first body is much the larger, so that its parse is likely to be still running when the
    // second message is shown. The second is just above the limit from which a worker is used, so
    // both take the same path.
    const QString first = writeMessage(large("first message", 4 * 1024 * 1024));
    const QString second = writeMessage(large("second message", MessageView::kSanitizeOnWorkerFrom + 1024));
    MessageView view;
    QSignalSpy shown(&view, &MessageView::htmlShown);
    showIn(view, first, RemoteContentMode::Never);
    // No htmlShown yet when the call returns: a large body isn't shown before the event loop has
    // run.
    QCOMPARE(shown.size(), 0);
    view.showMessageFile(second, 0, false);
    QVERIFY(shown.wait(30000));
    QVERIFY(view.htmlView().toPlainText().contains(QLatin1String("second message")));
    // Once the first message's parse has ended too, the second one is still shown.
    QThreadPool::globalInstance()->waitForDone();
    // The end of a worker doesn't by itself deliver its result, so the event loop gets a turn in
    // which a late one would arrive. The count of htmlShown then has to be still 1.
    QTest::qWait(50);
    QCOMPARE(shown.size(), 1);
    QVERIFY(!view.htmlView().toPlainText().contains(QLatin1String("first message")));
    QCOMPARE(view.findChild<QStackedWidget *>()->currentWidget(), &view.htmlView());
}

// Covers saving and opening of a script whose name climbs out of the folder, next to a harmless
// text file. Attachments are numbered without the text body, so the script is 0 and notes.txt is
// 1.
void MessageViewTest::attachmentsSavedSafely()
{
    const QByteArray body = "--b\nContent-Type: text/plain\n\nsee attached\n"
                            "--b\nContent-Type: application/octet-stream\n"
                            "Content-Disposition: attachment; filename=\"../../evil.sh\"\n\n#!/bin/sh\nrm -rf ~\n"
                            "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"notes.txt\"\n\n"
                            "notes\n--b--\n";
    MessageView view;
    showIn(view, writeMessage(body, "Content-Type: multipart/mixed; boundary=\"b\"\n"), RemoteContentMode::Never);
    QTemporaryDir target;
    QString error;
    QVERIFY(view.saveAttachment(0, target.path(), false, &error));
    // Only the last part of the sent name is used: "../../evil.sh" becomes evil.sh inside the
    // chosen folder, and nothing appears two folders up.
    QVERIFY(QFile::exists(target.filePath(QStringLiteral("evil.sh"))));
    QVERIFY(!QFile::exists(QDir(target.path()).absoluteFilePath(QStringLiteral("../../evil.sh"))));
    // The saved script has no execute bit for owner, group or others.
    QVERIFY(!(QFile::permissions(target.filePath(QStringLiteral("evil.sh")))
              & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
    // A second save does not replace it unless asked to.
    QVERIFY(!view.saveAttachment(0, target.path(), false, &error));
    QVERIFY(view.saveAttachment(0, target.path(), true, &error));

    QList<QUrl> opened;
    // Takes the place of the desktop and keeps the URLs, so no program starts.
    view.setFileOpener([&opened](const QUrl &url) {
        opened += url;
        return true;
    });
    // The script is refused with an error that names it. That the opener wasn't called for it
    // follows from the count of 1 after notes.txt is opened.
    QVERIFY(!view.openAttachment(0, &error));
    QVERIFY(error.contains(QLatin1String("evil.sh")));
    QVERIFY(view.openAttachment(1, &error));
    QCOMPARE(opened.size(), 1);
    const QFileInfo copy(opened.first().toLocalFile());
    QCOMPARE(copy.fileName(), QStringLiteral("notes.txt"));
    // 0x7777 keeps the read, write and execute bits of all four classes. Qt reports the owner's
    // rights and those of the current user separately, so a copy that only its owner can read and
    // write shows both pairs.
    QCOMPARE(copy.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                              | QFileDevice::WriteUser);
}

// "Save..." with several attachments chosen asks for a folder and writes each under its safe
// name there; a file that exists is replaced only on Yes or after Yes to all.
void MessageViewTest::severalAttachmentsSavedToAFolder()
{
    const QByteArray body = "--b\nContent-Type: text/plain\n\nsee attached\n"
                            "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"notes.txt\"\n\n"
                            "new notes\n"
                            "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"../../plan.txt\"\n\n"
                            "new plan\n"
                            "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"list.txt\"\n\n"
                            "new list\n"
                            "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"data.txt\"\n\n"
                            "new data\n--b--\n";
    MessageView view;
    showIn(view, writeMessage(body, "Content-Type: multipart/mixed; boundary=\"b\"\n"), RemoteContentMode::Never);
    auto *tree = view.findChild<QTreeWidget *>(QStringLiteral("treeAttach"));
    QCOMPARE(tree->topLevelItemCount(), 4);
    QTemporaryDir target;
    // Gives "(none)" for a file that isn't there, which differs from any content used here. The
    // contents are trimmed, so a line end at the end of a part doesn't matter.
    const auto read = [&target](const QString &name) {
        QFile file(target.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("(none)");
    };
    for (const QString name : {"notes.txt", "plan.txt", "list.txt"}) {
        QFile old(target.filePath(name));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    // The folder dialog is answered with the target; the questions No, Yes to all.
    QList<QMessageBox::StandardButton> answers{QMessageBox::No, QMessageBox::YesToAll};
    QStringList asked;
    QTimer poll;
    // The dialogs run their own event loops inside trigger(), so the test can't go on to answer
    // them itself. A timer still fires in those loops and deals with whichever window is modal.
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            asked << dialog->windowTitle();
            dialog->setDirectory(target.path());
            // accept() is protected in QFileDialog; calling it by name through the meta object
            // gets round that.
            QMetaObject::invokeMethod(dialog, "accept");
        } else if (auto *box = qobject_cast<QMessageBox *>(modal); box && !answers.isEmpty()) {
            asked << box->text();
            box->button(answers.takeFirst())->click();
        }
    });
    poll.start(20);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setSelected(true);
    // Returns only after the folder has been chosen and every question answered, so the results
    // can be checked right away.
    tree->findChild<QAction *>(QStringLiteral("acAttachSave"))->trigger();
    // Two questions for four files: list.txt falls under Yes to all, and data.txt wasn't there
    // before.
    QCOMPARE(asked, (QStringList{"Select folder to save files in", "There is allready a file named notes.txt. Overwrite?",
                                 "There is allready a file named plan.txt. Overwrite?"}));
    QCOMPARE(read("notes.txt"), QByteArray("old"));
    QCOMPARE(read("plan.txt"), QByteArray("new plan"));
    QCOMPARE(read("list.txt"), QByteArray("new list"));
    QCOMPARE(read("data.txt"), QByteArray("new data"));
    // Hidden entries are counted too, so a temporary file left behind by saving would show.
    QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
    QVERIFY(!QFile::exists(QDir(target.path()).absoluteFilePath(QStringLiteral("../../plan.txt"))));
}

// A zip attachment is drawn pending while it is decoded and listed off the window's thread;
// then its files appear below it and can be saved under their safe names only.
void MessageViewTest::zipListedInTheBackground()
{
    const QByteArray zip = makeZip({{"docs/plan.txt", "The plan."}, {"../../.profile", "evil"}, {"run.sh", "#!/bin/sh\n"}});
    QVERIFY(!zip.isEmpty());
    QByteArray encoded = zip.toBase64();
    // Breaks the base64 into lines of 76 characters. Each inserted newline moves the rest by one,
    // hence the step of 77: newlines land at 76, 153, 230 and so on.
    for (qsizetype at = 76; at < encoded.size(); at += 77)
        encoded.insert(at, '\n');
    const QByteArray body = "--b\nContent-Type: text/plain\n\nsee attached\n"
                            "--b\nContent-Type: application/zip\nContent-Transfer-Encoding: base64\n"
                            "Content-Disposition: attachment; filename=\"Files.ZIP\"\n\n" + encoded + "\n--b--\n";
    MessageView view;
    // The spy is in place before the message is shown, so the signal can't be missed.
    QSignalSpy listed(&view, &MessageView::zipListed);
    showIn(view, writeMessage(body, "Content-Type: multipart/mixed; boundary=\"b\"\n"), RemoteContentMode::Never);
    auto *tree = view.findChild<QTreeWidget *>(QStringLiteral("treeAttach"));
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *item = tree->topLevelItem(0);
    // -1 means not listed, which differs from an archive with 0 entries. Until then the italic
    // font marks the item as pending.
    QCOMPARE(view.zipEntryCount(0), -1);
    QVERIFY(item->font(0).italic());
    QVERIFY(listed.wait(5000));
    QCOMPARE(listed.first().at(0).toInt(), 0);
    QVERIFY(!item->font(0).italic());
    QVERIFY(item->isExpanded());
    QCOMPARE(item->childCount(), 3);
    // The tree shows the full path from the archive, while saving uses just the last part of it.
    QCOMPARE(item->child(0)->text(0), QStringLiteral("docs/plan.txt"));
    QCOMPARE(view.zipEntryCount(0), 3);

    QTemporaryDir target;
    QString error;
    QVERIFY(view.saveZipEntry(0, 0, target.path(), false, &error));
    QFile plan(target.filePath(QStringLiteral("plan.txt")));
    QVERIFY(plan.open(QIODevice::ReadOnly));
    QCOMPARE(plan.readAll(), QByteArray("The plan."));
    // plan.txt is there now and replacing isn't allowed, so the second save fails.
    QVERIFY(!view.saveZipEntry(0, 0, target.path(), false, &error));
    QVERIFY(view.saveZipEntry(0, 1, target.path(), false, &error));
    // "../../.profile" loses its folders and its leading dot becomes an underscore, so no hidden
    // file is made.
    QVERIFY(QFile::exists(target.filePath(QStringLiteral("_profile"))));
    QVERIFY(!QFile::exists(QDir(target.path()).absoluteFilePath(QStringLiteral("../../.profile"))));

    QList<QUrl> opened;
    view.setFileOpener([&opened](const QUrl &url) {
        opened += url;
        return true;
    });
    // Entry 2 is the script. It is refused as a script attached directly would be, while entry 0
    // reaches the opener as a file of its own named plan.txt.
    QVERIFY(!view.openZipEntry(0, 2, &error));
    QVERIFY(error.contains(QLatin1String("run.sh")));
    QVERIFY(view.openZipEntry(0, 0, &error));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(QFileInfo(opened.first().toLocalFile()).fileName(), QStringLiteral("plan.txt"));

    // Another message while a listing runs: the old listing never reaches the new one.
    showIn(view, writeMessage(body, "Content-Type: multipart/mixed; boundary=\"b\"\n"), RemoteContentMode::Never);
    view.clear();
    // Leaves time for the result of the dropped listing to arrive; it must not bring back an item
    // or a count.
    QTest::qWait(200);
    QCOMPARE(tree->topLevelItemCount(), 0);
    QCOMPARE(view.zipEntryCount(0), -1);
}

// The factor doubles until both sides fit into 1280 x 800. For 100 x 1700, halving gives a height
// of 850, still too tall, and a quarter gives 425, hence 4. For 20000 x 20000, 16 gives 1250,
// above 800, and 32 gives 625.
void MessageViewTest::pictureReduction_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("factor");
    QTest::newRow("fits") << QSize(800, 600) << 1;
    QTest::newRow("exactly the screen") << QSize(1280, 800) << 1;
    QTest::newRow("twice as wide") << QSize(2560, 400) << 2;
    QTest::newRow("too tall") << QSize(100, 1700) << 4;
    QTest::newRow("huge") << QSize(20000, 20000) << 32;
}

void MessageViewTest::pictureReduction()
{
    QFETCH(QSize, picture);
    QFETCH(int, factor);
    QCOMPARE(TfrmViewPicture::reductionFactor(picture, QSize(1280, 800)), factor);
}

// Checks loading, zooming and a failed load on one viewer, since the last step depends on the
// picture that is already shown.
void MessageViewTest::pictureViewer()
{
    const QString path = m_dir.filePath(QStringLiteral("photo.png"));
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(path));
    TfrmViewPicture viewer;
    QString error;
    QVERIFY2(viewer.run(path, QStringLiteral("photo.png"), &error), qPrintable(error));
    QCOMPARE(viewer.windowTitle(), QStringLiteral("View Picture [photo.png]"));
    QCOMPARE(viewer.shownSize(), QSize(100, 50));
    viewer.show();
    viewer.findChild<QAction *>(QStringLiteral("acZoomIn"))->trigger();
    // Each step changes the size shown by a tenth: 100 x 50 grows to 110 x 55.
    QCOMPARE(viewer.shownSize(), QSize(110, 55));
    viewer.findChild<QAction *>(QStringLiteral("acZoomOut"))->trigger();
    // Zooming out takes a tenth off the current size, so it doesn't undo zooming in: 110 becomes
    // 99, and 55 becomes 49.5, rounded to 50.
    QCOMPARE(viewer.shownSize(), QSize(99, 50));
    QVERIFY(showsColour(&viewer, qRgb(0, 0, 255)));
    // A picture that fails to load leaves the one shown.
    QVERIFY(!viewer.run(m_redFile + QStringLiteral(".missing"), QStringLiteral("x.png"), &error));
    QCOMPARE(viewer.windowTitle(), QStringLiteral("View Picture [photo.png]"));
    QVERIFY(showsColour(&viewer, qRgb(0, 0, 255)));
}

// The rows fail at different stages: opening the file, recognising the format, reading the data,
// and accepting the size in the header.
void MessageViewTest::unreadablePictures_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("said");       // part of the error
    const QByteArray png = pngOf(Qt::red, 8);
    QTest::newRow("no file") << QByteArray() << "";
    QTest::newRow("not a picture") << QByteArray("%PDF-1.4 not a picture at all") << "";
    QTest::newRow("cut short") << png.first(png.size() / 2) << "";
    // The first 41 bytes are the signature (8), the whole IHDR chunk (25), and the length and type
    // of the next chunk (8). The header is therefore sound and the damage starts in that chunk's
    // data; the total length stays the same.
    QTest::newRow("garbled pixels") << png.first(41) + QByteArray(png.size() - 41, 'x') << "";
    // Header sizes no one could hold: beyond the side limit, and within it but beyond the
    // allocation limit (10000 x 10000 at four bytes a pixel).
    QTest::newRow("side beyond the limit") << withPngSize(png, 100000, 100000) << "too large";
    QTest::newRow("beyond the allocation limit") << withPngSize(png, 10000, 10000) << "too large";
}

void MessageViewTest::unreadablePictures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    const QString path = m_dir.filePath(QStringLiteral("unreadable.png"));
    // All rows use the same path, so the file of the row before has to go, above all for the row
    // that wants no file.
    QFile::remove(path);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    TfrmViewPicture viewer;
    QString error;
    QVERIFY(!viewer.run(path, QStringLiteral("unreadable.png"), &error));
    // An empty `said` is contained in any text, so this check is what demands a message in the
    // rows that give no wording.
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(said), qPrintable(error));
    // The viewer is new in each row, and a failed load doesn't put the file's name into its title.
    QCOMPARE(viewer.windowTitle(), QStringLiteral("View Picture"));
}

// The extension decides, in any case of letters, and not the content: the same PNG bytes open in
// the viewer as photo.PNG, but get the question asked for ordinary files when the name has no
// extension.
void MessageViewTest::attachmentsOpenByKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("opens"); // the object name of the window that comes up
    const QByteArray png = pngOf(Qt::blue, 16);
    QTest::newRow("picture") << "photo.PNG" << png << "frmViewPicture";
    QTest::newRow("picture without extension") << "photo" << png << "frmOpenFile";
    QTest::newRow("picture named with a dot only") << "photo." << png << "frmOpenFile";
    QTest::newRow("document") << "notes.txt" << QByteArray("notes") << "frmOpenFile";
    QTest::newRow("SVG") << "drawing.svg" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << "frmOpenFile";
    // 30 bytes end inside the checksum of the IHDR chunk. The name leads to the viewer, but the
    // load fails and an error box comes up.
    QTest::newRow("broken picture") << "broken.png" << png.first(30) << "error";
}

// Opens the single attachment by keyboard and notes which window comes up: the picture viewer, the
// question about opening a file, or an error.
void MessageViewTest::attachmentsOpenByKind()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, opens);
    const QByteArray body = "--b\nContent-Type: text/plain\n\nsee attached\n--b\nContent-Type: application/octet-stream\n"
                            "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\""
                            + name.toUtf8() + "\"\n\n" + content.toBase64() + "\n--b--\n";
    MessageView view;
    showIn(view, writeMessage(body, "Content-Type: multipart/mixed; boundary=\"b\"\n"), RemoteContentMode::Never);
    QList<QUrl> opened;
    view.setFileOpener([&opened](const QUrl &url) {
        opened += url;
        return true;
    });
    auto *list = view.findChild<QTreeWidget *>(QStringLiteral("treeAttach"));
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->topLevelItemCount(), 1);
    // Return acts on the current item and needs the focus in the list, so both are set before the
    // key is sent.
    list->setCurrentItem(list->topLevelItem(0));
    list->setFocus();

    // A question or an error comes up as a modal window; it is answered with Escape.
    QString modal;
    QTimer answer;
    // A modal window holds up the keyClick() below until it is closed, so a timer has to note its
    // name and close it from inside that window's own event loop.
    connect(&answer, &QTimer::timeout, this, [&] {
        if (QWidget *window = QApplication::activeModalWidget()) {
            modal = qobject_cast<QMessageBox *>(window) ? QStringLiteral("error") : window->objectName();
            // Stopped before Escape is sent, so that a further tick can't overwrite the name or
            // send the key twice.
            answer.stop();
            QTest::keyClick(window, Qt::Key_Escape);
        }
    });
    answer.start(10);
    QTest::keyClick(list, Qt::Key_Return);
    // Needed for the picture rows, where no modal window came up and the timer is still running.
    answer.stop();
    QList<TfrmViewPicture *> viewers = view.findChildren<TfrmViewPicture *>();
    if (opens == QLatin1String("frmViewPicture")) {
        // The viewer isn't modal: the key press returns with the viewer open, and it is found as a
        // child of the message view.
        QVERIFY(modal.isEmpty());
        QCOMPARE(viewers.size(), 1);
        QVERIFY(viewers.first()->isVisible());
        QCOMPARE(viewers.first()->windowTitle(), QStringLiteral("View Picture [%1]").arg(name));
        QVERIFY(showsColour(viewers.first(), qRgb(0, 0, 255)));
        viewers.first()->close();
    } else {
        QCOMPARE(modal, opens);
        // A broken picture leaves no viewer behind, so the error box is all that the user sees.
        QVERIFY(viewers.isEmpty());
    }
    // Cancelled or only looked at: nothing was handed to the desktop.
    QVERIFY(opened.isEmpty());
}

// Sets up a full QApplication, which widgets and their grabs need.
QTEST_MAIN(MessageViewTest)
#include "tst_messageview.moc"
