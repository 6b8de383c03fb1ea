// "Export...": what the page and the text file hold for plain, HTML and hostile mail.
#include "reading/MIMEMessage.h"
#include "reading/MessageExport.h"

#include <QTemporaryDir>
#include <QTest>

// Each test slot hands a small message or path to MessageExport and checks the bytes, file name or
// error that comes back. The table-driven pairs pick the format with a bool column, true for HTML
// and false for text.
class MessageExportTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by the _data suffix, so both names have to change
    // together.
    void exported_data();
    void exported();
    void fileNames_data();
    void fileNames();
    void unwritablePlaceIsAnError();
};

void MessageExportTest::exported_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("html");
    // Every part in `present` has to occur in the export and no part in `absent` may, so a row
    // pins down fragments and leaves the rest of the page free.
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArrayList>("absent");
    // The angle bracket, ampersand and quotes are the characters that HTML escapes, and the second
    // line shows what becomes of a line break.
    const QByteArray plain = "Subject: p\n\nA < B & \"C\"\nsecond line\n";
    const QByteArray html = "Subject: h\nContent-Type: text/html; charset=utf-8\n\n"
                            "<p onclick=\"steal()\">Hello <b>there</b></p><script>steal()</script>"
                            "<img src=\"file:///etc/passwd\"><iframe src=\"http://example.org/\"></iframe>\n";
    QTest::newRow("plain as text") << plain << false << QByteArrayList{"A < B & \"C\"\nsecond line"}
                                   << QByteArrayList{"&lt;"};
    QTest::newRow("plain as HTML: escaped, lines kept")
            << plain << true << QByteArrayList{"<BODY>A &lt; B &amp; &quot;C&quot;<BR>\nsecond line", "charset=\"utf-8\""}
            << QByteArrayList{"A < B"};
    QTest::newRow("HTML as HTML: sanitised") << html << true << QByteArrayList{"<b>there</b>", "charset=\"utf-8\""}
                                             << QByteArrayList{"<script", "onclick", "file:", "<iframe"};
    // The literal is split before the "e" because a hex escape takes every hex digit that follows:
    // \x9fe would be read as one character.
    QTest::newRow("UTF-8 text") << QByteArray("Subject: u\nContent-Type: text/plain; charset=utf-8\n\nStra\xc3\x9f" "e\n")
                                << false << QByteArrayList{"Stra\xc3\x9f" "e"} << QByteArrayList{};
}

void MessageExportTest::exported()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, html);
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArrayList, absent);
    TMIMEMessage mail;
    mail.LoadFromData(message);
    const QByteArray text = MessageExport::exportedText(mail, html ? MessageExport::Format::Html : MessageExport::Format::Text);
    // The whole export is the failure message, so a missing part can be looked up in the log.
    for (const QByteArray &part : present)
        QVERIFY2(text.contains(part), text.constData());
    for (const QByteArray &part : absent)
        QVERIFY2(!text.contains(part), text.constData());
}

void MessageExportTest::fileNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no dot, text") << "/tmp/mail" << false << "/tmp/mail.txt";
    QTest::newRow("no dot, HTML") << "/tmp/mail" << true << "/tmp/mail.htm";
    // A name that already has a dot is kept even when its ending belongs to the other format:
    // mail.html stays as it is for text.
    QTest::newRow("a dot in the name") << "/tmp/mail.html" << false << "/tmp/mail.html";
    // The dot in a.b belongs to the folder, so the name itself still gets .htm.
    QTest::newRow("a dot only in the folder") << "/tmp/a.b/mail" << true << "/tmp/a.b/mail.htm";
}

void MessageExportTest::fileNames()
{
    QFETCH(QString, chosen);
    QFETCH(bool, html);
    QFETCH(QString, expected);
    QCOMPARE(MessageExport::completeFileName(chosen, html ? MessageExport::Format::Html : MessageExport::Format::Text),
             expected);
    // These two checks don't depend on the row; they tie each filter string of the file dialog to
    // its format.
    QCOMPARE(MessageExport::formatOfFilter(QString::fromLatin1(MessageExport::HtmlFilter)), MessageExport::Format::Html);
    QCOMPARE(MessageExport::formatOfFilter(QString::fromLatin1(MessageExport::TextFilter)), MessageExport::Format::Text);
}

void MessageExportTest::unwritablePlaceIsAnError()
{
    TMIMEMessage mail;
    mail.LoadFromData("Subject: s\n\ntext\n");
    QTemporaryDir dir;
    QString error;
    // The temporary folder has no subfolder "missing", so the write has to fail and the error has
    // to name the path.
    QVERIFY(!MessageExport::writeExport(mail, MessageExport::Format::Text, dir.filePath("missing/mail.txt"), &error));
    QVERIFY(error.contains("missing/mail.txt"));
    QVERIFY(MessageExport::writeExport(mail, MessageExport::Format::Text, dir.filePath("mail.txt"), &error));
}

QTEST_GUILESS_MAIN(MessageExportTest)
#include "tst_messageexport.moc"
