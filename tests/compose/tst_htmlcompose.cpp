// The HTML composer's core without a window: the importer on a table of received HTML,
// and the exporter's text, HTML and picture files.
#include "compose/ComposeDocument.h"
#include "compose/HtmlComposeState.h"
#include "compose/HtmlExport.h"
#include "compose/HtmlImport.h"
#include "shell/SysVar.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextTable>

namespace {

// A 1x1 GIF, which Qt reads but cannot write.
const QByteArray TinyGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP8AAAAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==");

// Encodes a 4 by 3 picture of a single colour, so a test can tell from one pixel whether the
// content survived a change of format.
QByteArray pictureBytes(const char *format, QColor colour = Qt::red)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

// Walks the text blocks in document order, those inside table cells included, so the first entry
// is the first picture in the text.
QList<QTextImageFormat> Pictures(const QTextDocument &document)
{
    QList<QTextImageFormat> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                found << it.fragment().charFormat().toImageFormat();
    return found;
}

// Looks at the direct children of the root frame alone: a table inside a cell of another one is
// not counted.
int Tables(const QTextDocument &document)
{
    int count = 0;
    for (QTextFrame *frame : document.rootFrame()->childFrames())
        count += qobject_cast<QTextTable *>(frame) ? 1 : 0;
    return count;
}

// "text:property=value": the format of the first character of `text` in the document.
QString Probe(const QTextDocument &document, const QString &probe)
{
    const QString text = probe.section(u':', 0, 0);
    const QString property = probe.section(u':', 1).section(u'=', 0, 0);
    const QString wanted = probe.section(u'=', 1);
    // Finds the first occurrence and ignores case, so a probe has to name a text that does not
    // appear earlier in the document in another format.
    const QTextCursor found = document.find(text);
    if (found.isNull())
        return QStringLiteral("%1 not found").arg(text);
    QTextCursor at(found);
    // A cursor reports the format of the character before it. Standing right at the start of "up"
    // in "redup" it would give the format of "red", hence the step of one.
    at.setPosition(found.selectionStart() + 1);
    const QTextCharFormat format = at.charFormat();
    QString got;
    if (property == QLatin1String("size"))
        got = QString::number(format.fontPointSize());
    else if (property == QLatin1String("bold"))
        got = format.fontWeight() >= QFont::Bold ? QStringLiteral("1") : QStringLiteral("0");
    else if (property == QLatin1String("italic"))
        got = format.fontItalic() ? QStringLiteral("1") : QStringLiteral("0");
    else if (property == QLatin1String("href"))
        got = format.anchorHref();
    else if (property == QLatin1String("colour"))
        got = format.foreground().color().name();
    else if (property == QLatin1String("family"))
        got = format.fontFamilies().toStringList().value(0);
    else if (property == QLatin1String("align"))
        got = at.blockFormat().alignment() & Qt::AlignHCenter ? QStringLiteral("center") : QStringLiteral("left");
    // An empty result means that the format is as wanted; otherwise the text says what was found.
    // An unknown property leaves the found value empty and so fails against a wanted value that is
    // not empty.
    return got == wanted ? QString() : QStringLiteral("%1: %2 is %3, not %4").arg(text, property, got, wanted);
}

} // namespace

class TestHtmlCompose : public QObject
{
    Q_OBJECT

private slots:
    void fontSizes_data();
    void fontSizes();
    void import_data();
    void import();
    void importNeverAsksForRemoteOrLocalFiles();
    void hostileMarkupStaysBounded_data();
    void hostileMarkupStaysBounded();
    void replyHeaderBlock();
    void exportWithoutPictures();
    void exportPictures();
    void documentNeverLoadsAResource();
};

// A plain number names a step, and a signed one moves from the step of the current size. The rows
// show step 1 as 8 points, 2 as 10, 3 as 12, 4 as 14, 6 as 24 and 7 as 36. Texts that name no step
// give the current size back.
void TestHtmlCompose::fontSizes_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("points");
    // 12 points is step 3, and one up is step 4 with 14 points.
    QTest::newRow("+1 on 12 points") << "+1" << 12.0 << 14.0;
    QTest::newRow("-2 on 12 points") << "-2" << 12.0 << 8.0;
    QTest::newRow("9 is no size") << "9" << 12.0 << 12.0;
    QTest::newRow("0 is no size") << "0" << 10.0 << 10.0;
    QTest::newRow("3") << "3" << 8.0 << 12.0;
    // Blanks around the number are ignored, and a plain number does not depend on the current 8
    // points.
    QTest::newRow("7") << " 7 " << 8.0 << 36.0;
    QTest::newRow("up past the largest") << "+12" << 12.0 << 36.0;
    // The result stops at the first step, however far down the number goes.
    QTest::newRow("down past the smallest") << "-99999999" << 36.0 << 8.0;
    // 11 lies between 10 and 12 and counts as 12, so one step up is 14.
    QTest::newRow("between steps goes from the next one up") << "+1" << 11.0 << 14.0;
    // 6 points is below the first step and counts as 8, so one up is 10. In the same way 72 counts
    // as 36 in the next row, and one down is 24.
    QTest::newRow("tiny text is on the first step") << "+1" << 6.0 << 10.0;
    QTest::newRow("huge text is on the last step") << "-1" << 72.0 << 24.0;
    QTest::newRow("not a number") << "big" << 12.0 << 12.0;
    // This number does not fit an int and is treated like a text that is no number, whereas the
    // -99999999 above fits and is held at the smallest step.
    QTest::newRow("too long a number") << "+99999999999999" << 12.0 << 12.0;
}

void TestHtmlCompose::fontSizes()
{
    QFETCH(QString, size);
    QFETCH(double, current);
    QFETCH(double, points);
    QCOMPARE(TRVEHtmlImport::fontSizeFor(size, current), points);
}

// A row gives the HTML, the plain text expected of the document, the formats to look up with Probe
// and the numbers of pictures and outermost tables.
void TestHtmlCompose::import_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QStringList>("probes");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("tables");

    // Size 2 is 10 points, and "+1" counts from there, giving 12 for "up", which keeps the red of
    // the element around it. The first family of the list is taken. Once both inner elements are
    // closed, "after" is back at 10 points and black.
    QTest::newRow("nested FONT") << R"(<font size="2"><font color="#ff0000">red<font size="+1" face="Courier New, mono">up</font></font>after</font>)"
                                 << "redupafter"
                                 << QStringList{"red:size=10", "red:colour=#ff0000", "up:size=12", "up:colour=#ff0000",
                                                "up:family=Courier New", "after:size=10", "after:colour=#000000"}
                                 << 0 << 0;
    // The steps count from the 12 points of text without a size: one up is 14, two down is 8, and
    // 9 changes nothing.
    QTest::newRow("sizes around 12 points") << R"(<font size="+1">big</font> <font size="-2">small</font> <font size="9">same</font>)"
                                            << "big small same"
                                            << QStringList{"big:size=14", "small:size=8", "same:size=12"} << 0 << 0;
    // Inside a link the link's own style wins, so the B there has no effect, while the "x" before
    // it stays bold.
    QTest::newRow("link with bold text") << R"(<b>x</b><a href="http://example.org/x"><b>Bold link</b></a>)"
                                         << "xBold link"
                                         << QStringList{"Bold:href=http://example.org/x", "Bold:bold=0", "x:bold=1"}
                                         << 0 << 0;
    // A link without text would be invisible, so its address becomes the text.
    QTest::newRow("link without text") << R"(<a href="https://example.org/e"></a>)" << "https://example.org/e"
                                       << QStringList{"https:href=https://example.org/e"} << 0 << 0;
    // The text stays but carries no target. The raw string needs the delimiter x because the HTML
    // contains a closing bracket followed by a quote, which would end it early.
    QTest::newRow("link with a script target") << R"x(<a href="javascript:alert(1)">click</a>)x" << "click"
                                               << QStringList{"click:href="} << 0 << 0;
    QTest::newRow("IMG without SRC") << R"(<img alt="x" width="5">after)" << "after" << QStringList{} << 0 << 0;
    // The picture leaves no character in the plain text, so the blanks on both sides of it meet.
    // import() also checks the 20 by 10 size of this row.
    QTest::newRow("cid picture") << R"(see <img src="cid:pic1@example" width="20" height="10"> it)" << "see  it"
                                 << QStringList{} << 1 << 0;
    // import() names logo.png as an inline part in the second argument of ImportHtml, and its
    // callback has bytes for that name.
    QTest::newRow("inline part by name") << R"(<img src="logo.png">)" << "" << QStringList{} << 1 << 0;
    // The second source differs in the case of its scheme and must still lead to the same part.
    QTest::newRow("the same picture twice") << R"(<img src="cid:pic1@example"><img src="CID:pic1@example">)" << ""
                                            << QStringList{} << 2 << 0;
    // The callback answers with no bytes, and the picture is left out without a trace in the text.
    QTest::newRow("cid the message does not hold") << R"(<img src="cid:gone@example">x)" << "x" << QStringList{} << 0
                                                   << 0;
    QTest::newRow("http picture") << R"(<img src="http://tracker.example/p.gif">x)" << "x" << QStringList{} << 0 << 0;
    QTest::newRow("file picture") << R"(<img src="file:///etc/hostname">x)" << "x" << QStringList{} << 0 << 0;
    // The empty first line is the text block that stands before the table. Cells follow with one
    // line each, and the cell spanning two columns appears once.
    QTest::newRow("table") << R"(<table border="1"><tr><td>a</td><td><b>b</b></td></tr><tr><td colspan="2">c</td></tr></table>after)"
                           << "\na\nb\nc\nafter" << QStringList{"b:bold=1"} << 0 << 1;
    // The expected count is 1 because Tables() does not look inside cells.
    QTest::newRow("nested table") << R"(<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>)" << "\n\nin"
                                  << QStringList{} << 0 << 1;
    // Lists become plain lines with a typed marker, indented by two blanks for an inner level. The
    // P inside an item must not push its text onto a line of its own.
    QTest::newRow("lists") << R"(<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul><ol><li><p>first</p></li></ol>after)"
                           << "* one\n* two\n  * inner\n1. first\nafter" << QStringList{} << 0 << 0;
    QTest::newRow("title without body") << R"(<title>Title</title>text)" << "text" << QStringList{} << 0 << 0;
    QTest::newRow("script and style") << R"(<style>p{}</style><script>alert(1)</script>ok)" << "ok" << QStringList{}
                                      << 0 << 0;
    // Centring works through the attribute as well as through the style, and it ends with its
    // paragraph: "left" is back at the left.
    QTest::newRow("paragraphs") << R"(<p align="center">mid</p><p>left</p><div style="text-align: center">div</div>)"
                                << "mid\nleft\ndiv" << QStringList{"mid:align=center", "left:align=left", "div:align=center"}
                                << 0 << 0;
    QTest::newRow("line breaks") << "a<br>b<br><br>c" << "a\nb\n\nc" << QStringList{} << 0 << 0;
    // A run of white space shrinks to one blank even where it continues across a tag, as before
    // "bold".
    QTest::newRow("blanks") << "  lots   of\n space <b> bold</b>" << "lots of space bold" << QStringList{"bold:bold=1"}
                            << 0 << 0;
    QTest::newRow("preformatted") << "<pre>a  b\n c</pre>" << "a  b\n c" << QStringList{} << 0 << 0;
    // Pixels are turned into points at 96 to the inch: 16 * 72 / 96 = 12.
    QTest::newRow("inline style") << R"(<span style="font-weight: bold; color: #00ff00; font-size: 16px">green</span>)"
                                  << "green" << QStringList{"green:bold=1", "green:colour=#00ff00", "green:size=12"} << 0
                                  << 0;
    QTest::newRow("entities") << "&lt;tag&gt; &amp; &quot;q&quot;" << "<tag> & \"q\"" << QStringList{} << 0 << 0;
    // The rule takes up an empty line between the two texts.
    QTest::newRow("rule") << "above<hr>below" << "above\n\nbelow" << QStringList{} << 0 << 0;
    // A cell outside a table is no cell, so its text simply joins the line before it.
    QTest::newRow("broken markup") << "<b><i>open</b> rest<td>cell" << "open restcell" << QStringList{} << 0 << 0;
    QTest::newRow("empty") << "" << "" << QStringList{} << 0 << 0;
}

void TestHtmlCompose::import()
{
    QFETCH(QString, html);
    QFETCH(QString, plain);
    QFETCH(QStringList, probes);
    QFETCH(int, pictures);
    QFETCH(int, tables);

    ComposeDocument document;
    const QByteArray png = pictureBytes("PNG");
    // Stands in for the parts of a message: two sources have bytes, and any other gets an empty
    // array, meaning that there is no such part.
    TRVEHtmlImport importer(document, [&png](const QString &source) {
        return source.compare(QLatin1String("cid:pic1@example"), Qt::CaseInsensitive) == 0
                       || source == QLatin1String("logo.png")
                   ? png
                   : QByteArray();
    });
    importer.ImportHtml(html, {QStringLiteral("logo.png")});
    QCOMPARE(documentPlainText(document), plain);
    for (const QString &probe : std::as_const(probes)) {
        const QString problem = Probe(document, probe);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const QList<QTextImageFormat> found = Pictures(document);
    QCOMPARE(found.size(), pictures);
    // The document must hold the received bytes unchanged, not a picture encoded anew.
    for (const QTextImageFormat &picture : found)
        QCOMPARE(document.Picture(picture.name()).data, png);
    // True for the "cid picture" row alone, the one that gives this size.
    if (html.contains(QLatin1String("width=\"20\""))) {
        QCOMPARE(found.value(0).width(), 20.0);
        QCOMPARE(found.value(0).height(), 10.0);
    }
    QCOMPARE(Tables(document), tables);
}

void TestHtmlCompose::importNeverAsksForRemoteOrLocalFiles()
{
    QStringList asked;
    ComposeDocument document;
    // Returning nothing makes the test stricter: the same part is named twice below, so a single
    // request shows that a failed lookup is remembered too.
    TRVEHtmlImport importer(document, [&asked](const QString &source) {
        asked << source;
        return QByteArray();
    });
    // The refused sources cover a scheme in capitals, a file address, a bare absolute path and a
    // picture held in the address itself.
    importer.ImportHtml(R"(<img src="http://a.example/1.png"><img src="HTTPS://a.example/2.png">)"
                        R"(<img src="file:///etc/passwd"><img src="/etc/passwd"><img src="data:image/png;base64,AAAA">)"
                        R"(<img src="cid:ok@example"><img src="cid:ok@example">)");
    // Only the message's own part is asked for, once.
    QCOMPARE(asked, QStringList{"cid:ok@example"});
}

void TestHtmlCompose::hostileMarkupStaysBounded_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text"); // empty where the sanitiser leaves the deepest text out
    QTest::newRow("deep DIV") << QString("<div>").repeated(20000) + "deep" + QString("</div>").repeated(20000) << "";
    QTest::newRow("deep FONT") << QString("<font size=\"+1\">").repeated(20000) + "big" << "";
    QTest::newRow("deep tables") << QString("<table><tr><td>").repeated(300) + "cell" << "cell";
    // Taken literally, 4000 columns over 5001 rows would be about 20 million cells, so the span
    // has to be cut down for the block limit to hold.
    QTest::newRow("wide table") << "<table><tr><td colspan=\"4000\">wide</td></tr>" + QString("<tr><td>x</td></tr>").repeated(5000)
                                       + "</table>"
                                << "wide";
    // Too deep to be kept, unlike the 90 levels of the next row, whose innermost text must
    // survive.
    QTest::newRow("many lists") << QString("<ul><li>").repeated(3000) + "item" << "";
    QTest::newRow("lists as deep as kept") << QString("<ul><li>").repeated(90) + "item" << "item";
}

void TestHtmlCompose::hostileMarkupStaysBounded()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    ComposeDocument document;
    QElapsedTimer timer;
    timer.start();
    // The empty callback is enough, as no row of this table holds a picture.
    TRVEHtmlImport(document, {}).ImportHtml(html);
    // Every text contains the empty one, so rows without an expected text check just that the
    // import comes to an end and stays under the block limit.
    QVERIFY(documentPlainText(document).contains(text));
    // Keeps the 20000 nested DIV elements from turning into a block each.
    QVERIFY(document.blockCount() < 20000);
    // The time is reported but not judged, so a slow machine does not fail the test.
    qInfo("%s: %lld ms, %d blocks", QTest::currentDataTag(), static_cast<long long>(timer.elapsed()), document.blockCount());
}

void TestHtmlCompose::replyHeaderBlock()
{
    Settings settings;
    ComposeDocument document;
    resetComposeDocument(document, settings);
    appendOriginalHeader(document,
                         {QStringLiteral("Alice Martin"), QStringLiteral("alice@example.com"),
                          {QStringLiteral("\"Bob\" <bob@example.org>"), QStringLiteral("carl@example.net")},
                          QDateTime(QDate(2003, 7, 1), QTime(10, 52)), QStringLiteral("Plans")},
                         settings);
    const QStringList lines = documentPlainText(document).split(u'\n');
    // An empty line stays ahead of the quoted header.
    QCOMPARE(lines.value(0), QString());
    QCOMPARE(lines.value(1), QStringLiteral("----- Original Message -----"));
    // Where a name is known it is shown without the address, which is found in the link checked
    // below.
    QCOMPARE(lines.value(2), QStringLiteral("From: Alice Martin"));
    // Bob loses his quotes and address, while carl has no name and is shown by address. A blank
    // follows each recipient, the last one included.
    QCOMPARE(lines.value(3), QStringLiteral("To: Bob carl@example.net "));
    // Only the label is compared, which leaves the format of the date open.
    QVERIFY(lines.value(4).startsWith(QLatin1String("Sent: ")));
    QCOMPARE(lines.value(5), QStringLiteral("Subject: Plans"));
    // Block 1 is the line with the dashes, the first one of the header.
    QCOMPARE(document.findBlockByNumber(1).blockFormat().background().color(), QColor(223, 223, 223));
    QVERIFY(Probe(document, "Alice:href=mailto:alice@example.com").isEmpty());
    QVERIFY(Probe(document, "carl:href=mailto:carl@example.net").isEmpty());
    // The label is bold and the value after it is not, although both stand on one line.
    QVERIFY(Probe(document, "Subject:bold=1").isEmpty());
    QVERIFY(Probe(document, "Plans:bold=0").isEmpty());
}

void TestHtmlCompose::exportWithoutPictures()
{
    Settings settings;
    ComposeDocument document;
    resetComposeDocument(document, settings);
    QTextCursor cursor(&document);
    cursor.insertText(QString::fromUtf8("Grüße, "));
    cursor.insertText(QStringLiteral("link"), composeLinkStyle(settings, QStringLiteral("https://example.org/a?b=1&c=2")));
    // Both the block and its text get the plain style explicitly; otherwise the cursor would carry
    // the link's format on into "second".
    cursor.insertBlock(QTextBlockFormat(), composeTextStyle(settings));
    cursor.insertText(QStringLiteral("second"), composeTextStyle(settings));
    QTemporaryDir folder;
    const HtmlBody body = exportComposedDocument(document, QStringLiteral("Sub & ject</title><script>"), folder.path());
    QCOMPARE(body.plainText, QString::fromUtf8("Grüße, link\nsecond"));
    QVERIFY(body.picturePaths.isEmpty());
    // The subject is escaped, so the closing tag inside it cannot end the title element early.
    QVERIFY2(body.html.contains(QLatin1String("<title>Sub &amp; ject&lt;/title&gt;&lt;script&gt;</title>")), qPrintable(body.html));
    // The ampersand in the address is escaped as well, as an attribute value requires.
    QVERIFY(body.html.contains(QLatin1String("href=\"https://example.org/a?b=1&amp;c=2\"")));
    // Letters outside ASCII are written as themselves and not as entities.
    QVERIFY(body.html.contains(QString::fromUtf8("Grüße")));
    // The part's header says which charset it is in.
    QVERIFY(!body.html.contains(QLatin1String("charset")));
    // Without pictures the export must not put anything into the folder.
    QVERIFY(QDir(folder.path()).isEmpty());
}

void TestHtmlCompose::exportPictures()
{
    ComposeDocument document;
    const QByteArray jpeg = pictureBytes("JPEG");
    const QByteArray bmp = pictureBytes("BMP", Qt::blue);
    const QString jpegName = document.addPicture(jpeg);
    const QString gifName = document.addPicture(TinyGif);
    const QString bmpName = document.addPicture(bmp);
    QVERIFY(!jpegName.isEmpty() && !gifName.isEmpty() && !bmpName.isEmpty());
    // Bytes that are not a picture are refused with an empty name, which is why the three names
    // above are checked for being filled.
    QVERIFY(document.addPicture("not a picture").isEmpty());
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("a "));
    ComposeDocument::insertPicture(cursor, jpegName);
    // The third argument is the width, expected again in the HTML as width="30".
    ComposeDocument::insertPicture(cursor, gifName, 30);
    cursor.insertBlock();
    ComposeDocument::insertPicture(cursor, bmpName);
    ComposeDocument::insertPicture(cursor, jpegName);
    cursor.insertText(QStringLiteral(" b"));

    QTemporaryDir folder;
    // A file of the first name already there is left alone.
    QFile taken(folder.filePath("KorvoImg1.jpg"));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("someone else's");
    taken.close();
    const HtmlBody body = exportComposedDocument(document, QStringLiteral("Pictures"), folder.path());
    QStringList names;
    for (const QString &path : body.picturePaths)
        names << QFileInfo(path).fileName();
    // Number 1 is taken by the file already there, so counting starts at 2. The JPEG stands in the
    // text twice but gets one file, and the BMP is written as PNG.
    QCOMPARE(names, QStringList({"KorvoImg2.jpg", "KorvoImg3.gif", "KorvoImg4.png"}));
    auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // JPEG and GIF go out byte for byte. For the GIF there is no other way, as Qt could not write
    // it again.
    QCOMPARE(bytesOf(body.picturePaths[0]), jpeg);
    QCOMPARE(bytesOf(body.picturePaths[1]), TinyGif);
    const QByteArray png = bytesOf(body.picturePaths[2]);
    QVERIFY(png.startsWith("\x89PNG\r\n"));
    // The bytes of the converted picture differ from the BMP, so a pixel is compared instead; PNG
    // loses nothing, and the blue must be exact.
    QCOMPARE(QImage::fromData(png).pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(bytesOf(taken.fileName()), QByteArray("someone else's"));

    static const QRegularExpression source(QStringLiteral("<img src=\"([^\"]*)\""));
    QStringList sources;
    for (auto it = source.globalMatch(body.html); it.hasNext();)
        sources << it.next().captured(1);
    // Sources follow the order in the text and name the parts by file name. The fourth repeats the
    // first, since both places share one file.
    QCOMPARE(sources, QStringList({"cid:KorvoImg2.jpg", "cid:KorvoImg3.gif", "cid:KorvoImg4.png", "cid:KorvoImg2.jpg"}));
    QVERIFY(body.html.contains(QLatin1String("width=\"30\"")));
    // Pictures leave nothing in the plain text, just the blanks typed around them.
    QCOMPARE(body.plainText, QStringLiteral("a \n b"));
    // The document being written keeps its own names.
    QCOMPARE(Pictures(document).value(0).name(), jpegName);
}

void TestHtmlCompose::documentNeverLoadsAResource()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("secret.png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A real picture is written, so the refusal below cannot be due to a missing or unreadable
    // file.
    file.write(pictureBytes("PNG"));
    file.close();
    ComposeDocument document;
    // An invalid value means that nothing was loaded. The data address carries its picture within
    // itself, so the document must refuse to decode as well as to read files.
    for (const QUrl &url : {QUrl::fromLocalFile(path), QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pictureBytes("PNG").toBase64()))})
        QVERIFY(!document.resource(QTextDocument::ImageResource, url).isValid());
}

// Text documents and their fonts need a QGuiApplication, but no widget is used here. The result of
// qExec becomes the exit code and is 0 when no test failed.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestHtmlCompose test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_htmlcompose.moc"
