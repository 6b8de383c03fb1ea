/*
 * Feeds HTML to HtmlSanitizer::sanitize() and compares the html it returns with the markup that
 * should be left. Two tables drive one test each: style rows are set into a fixed paragraph and
 * searched for in the result, while markup rows are compared with the complete output, wrapper
 * elements included. The last test builds very large input to check the nesting limit and that
 * flat text passes uncut. The test object keeps no state, so rows can be added or reordered
 * freely.
 */
#include "reading/HtmlSanitizer.h"

#include <QTest>

class HtmlSanitizerTest : public QObject
{
    Q_OBJECT

private slots:
    void inlineStyles_data();
    void inlineStyles();
    void keptMarkup_data();
    void keptMarkup();
    void bounds();
};

void HtmlSanitizerTest::inlineStyles_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("kept"); // the style attribute written back; empty: none
    QTest::newRow("colour name") << "color:red" << "color: red";
    QTest::newRow("hexadecimal colour") << "COLOR: #204080" << "color: #204080";
    QTest::newRow("rgb()") << "background-color: rgb(10, 20, 30)" << "background-color: rgb(10, 20, 30)";
    // Names and values come back in lower case, and the single quotes stay as they are, because
    // toHtmlEscaped() leaves them alone.
    QTest::newRow("font list") << "font-family: 'Segoe UI', Arial" << "font-family: 'segoe ui', arial";
    QTest::newRow("url() goes, the rest stays") << "background-image: url(http://x/a); color: blue" << "color: blue";
    // The whole declaration goes, harmless colour included: a refused value is not trimmed down to
    // its acceptable part.
    QTest::newRow("background shorthand") << "background: #fff url(http://x/a)" << "";
    // In CSS \72 is the letter r, so the value reads url(...) once unescaped. A search for the
    // plain text "url(" would miss it.
    QTest::newRow("escaped url") << "color: red; background-color: u\\72l(http://x/a)" << "color: red";
    QTest::newRow("expression()") << "width: expression(alert(1))" << "";
    QTest::newRow("comment") << "color: red/**/;" << "";
    QTest::newRow("huge font") << "font-size: 900px" << "";
    QTest::newRow("fitting font") << "font-size: 14px" << "font-size: 14px";
    QTest::newRow("huge margin") << "margin: 0 0 0 50000px" << "";
    QTest::newRow("position") << "position: fixed; top: 0" << "";
    QTest::newRow("import") << "@import 'http://x/a.css'" << "";
    QTest::newRow("behavior") << "behavior: url(x.htc)" << "";
}

void HtmlSanitizerTest::inlineStyles()
{
    QFETCH(QString, style);
    QFETCH(QString, kept);
    // Escaping keeps a quote in the style value from ending the attribute early, so the
    // sanitizer's parser gets the value exactly as the row has it.
    const QString html = HtmlSanitizer::sanitize(QStringLiteral("<p style=\"%1\">x</p>").arg(style.toHtmlEscaped())).html;
    // With nothing kept the style attribute itself must be gone, not left behind empty, hence the
    // bare paragraph tag.
    if (kept.isEmpty())
        QVERIFY2(html.contains(QLatin1String("<p>x</p>")), qPrintable(html));
    else
        QVERIFY2(html.contains(QStringLiteral("<p style=\"%1\">x</p>").arg(kept.toHtmlEscaped())), qPrintable(html));
}

void HtmlSanitizerTest::keptMarkup_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output"); // the body's content
    QTest::newRow("formatting") << "<p>a <b>b</b> <i>c</i></p>" << "<p>a <b>b</b> <i>c</i></p>";
    QTest::newRow("text is escaped") << "<p>&lt;script&gt; &amp; \"q\"</p>" << "<p>&lt;script&gt; &amp; &quot;q&quot;</p>";
    QTest::newRow("unknown element gives way to its text") << "<blink>on</blink>" << "on";
    // The width of 20000 is dropped while the cell stays, and the output gains a tbody that the
    // input does not have.
    QTest::newRow("table sizes") << "<table width=\"50%\" border=\"1\"><tr><td width=\"20000\">x</td></tr></table>"
                                 << "<table width=\"50%\" border=\"1\"><tbody><tr><td>x</td></tr></tbody></table>";
    QTest::newRow("links") << "<a href=\" https://a.example/x \" target=\"_blank\">a</a><a href=\"#top\">t</a>"
                           << "<a href=\"https://a.example/x\">a</a><a href=\"#top\">t</a>";
    QTest::newRow("mailto") << "<a href=\"MAILTO:bob@example.org\">m</a>" << "<a href=\"MAILTO:bob@example.org\">m</a>";
    // Both names are relative, but only logo.png is in the list keptMarkup() passes, so the other
    // img element is dropped whole.
    QTest::newRow("inline name") << "<img src=\"logo.png\"><img src=\"other.png\">" << "<img src=\"logo.png\">";
    // The value holds double quotes inside single ones. Written back between double quotes they
    // have to become &quot;, or onerror would turn into an attribute of its own.
    QTest::newRow("attribute quotes cannot break out") << "<img src='cid:a\"onerror=\"x'>"
                                                       << "<img src=\"cid:a&quot;onerror=&quot;x\">";
    QTest::newRow("comment and doctype") << "<!DOCTYPE html><!-- c --><p>x</p>" << "<p>x</p>";
}

void HtmlSanitizerTest::keptMarkup()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    const QString html = HtmlSanitizer::sanitize(input, {QStringLiteral("logo.png")}).html;
    // An exact comparison, so stray whitespace or an extra element fails the row as well.
    QCOMPARE(html, QStringLiteral("<html><body>") + output + QStringLiteral("</body></html>"));
}

void HtmlSanitizerTest::bounds()
{
    // Deep nesting is cut before parsing and flattened when written; the text before stays.
    const SanitizedHtml deep = HtmlSanitizer::sanitize(QStringLiteral("start") + QStringLiteral("<div>").repeated(200000)
                                                       + QStringLiteral("end"));
    QVERIFY(deep.html.contains(QLatin1String("start")));
    QVERIFY(!deep.html.contains(QLatin1String("end")));
    // The limit itself is allowed: of the 200000 opened div elements at most kMaxNesting may be
    // written.
    QVERIFY(deep.html.count(QLatin1String("<div>")) <= HtmlSanitizer::kMaxNesting);
    // A long but flat mail is kept whole.
    const SanitizedHtml flat = HtmlSanitizer::sanitize(QStringLiteral("<p>line</p>").repeated(30000)
                                                       + QStringLiteral("<p>last</p>"));
    QVERIFY(flat.html.contains(QLatin1String("<p>last</p>")));
    // A removedCount of 0 shows that the 30001 paragraphs passed without any being counted as
    // removed.
    QCOMPARE(flat.removedCount, 0);
}

QTEST_MAIN(HtmlSanitizerTest)
#include "tst_htmlsanitizer.moc"
