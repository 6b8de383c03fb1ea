// bench_html: speed of the HTML cleaner on a newsletter-like mail and the time one hostile
// mail (deep nesting, piled-up formatting tags, a huge flat document) can hold the window.
#include "reading/HtmlSanitizer.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace {

QString newsletter()
{
    QString html = QStringLiteral("<html><head><style>p{color:red}</style></head><body bgcolor=\"#ffffff\">");
    for (int i = 0; html.size() < 150 * 1024; ++i) {
        html += QStringLiteral(
                    "<table width=\"600\" cellpadding=\"4\"><tr><td style=\"font-family: Arial; color: #333333; "
                    "padding: 8px\"><h2>Story %1</h2><p>Some text about it, <b>bold</b> and "
                    "<a href=\"https://news.example.com/story/%1?utm=x\">a link</a>.</p>"
                    "<img src=\"https://img.example.com/%1.jpg\" width=\"560\" height=\"200\" alt=\"\">"
                    "<img src=\"cid:part%1@example\"><div onclick=\"track(%1)\">&nbsp;</div></td></tr></table>")
                    .arg(i);
    }
    return html + QStringLiteral("</body></html>");
}

void timeOnce(const char *title, const QString &html)
{
    QElapsedTimer timer;
    timer.start();
    const SanitizedHtml clean = HtmlSanitizer::sanitize(html);
    std::printf("%s (%lld KB in): %lld ms, %lld KB out\n", title, static_cast<long long>(html.size() / 1024),
                static_cast<long long>(timer.elapsed()), static_cast<long long>(clean.html.size() / 1024));
}

} // namespace

int main()
{
    const QString mail = newsletter();
    const int rounds = 50;
    QElapsedTimer timer;
    timer.start();
    qsizetype remote = 0;
    for (int i = 0; i < rounds; ++i)
        remote += HtmlSanitizer::sanitize(mail).remoteImages.size();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("newsletter of %lld KB: %.1f mails/s, %.1f MB/s (%lld remote pictures each)\n",
                static_cast<long long>(mail.size() / 1024), rounds / seconds,
                rounds * mail.toUtf8().size() / seconds / 1e6, static_cast<long long>(remote / rounds));

    timeOnce("500,000 nested div elements", QStringLiteral("<div>").repeated(500000) + QStringLiteral("x"));
    timeOnce("100,000 piled-up formatting tags", QStringLiteral("<b><i><u><font>").repeated(25000) + QStringLiteral("x"));
    timeOnce("flat 8 MB of paragraphs", QStringLiteral("<p>a line of text</p>").repeated(8 * 1024 * 1024 / 21));
    return 0;
}
