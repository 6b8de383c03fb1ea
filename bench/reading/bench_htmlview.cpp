// bench_htmlview: an HTML mail laid out in the message view, offscreen: a 5 MB HTML body and
// a mail with 100 inline pictures. Each is shown as the folder window shows it (decoded,
// cleaned, put into the view), laid out whole, and painted screen by screen from its top to
// its end; the peak of the memory the process holds is printed beside.
#include "common/ProcessMemory.h"
#include "reading/ui/MessageView.h"
#include "reading/ui/SafeHtmlView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QByteArray kHeader = "From: \"News\" <news@example.com>\r\nTo: bob@example.org\r\nSubject: bench\r\n"
                           "Date: Fri, 18 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";

// Newsletter-like blocks (tables, styled text, links, remote pictures) up to `bytes`.
QByteArray bigHtmlMessage(qsizetype bytes)
{
    QByteArray html = "<html><body>";
    for (int i = 0; html.size() < bytes; ++i) {
        html += "<table width=\"600\" cellpadding=\"4\"><tr><td style=\"font-family: Arial; color: #333333\">"
                "<h2>Story " + QByteArray::number(i) + "</h2><p>Some text about it, <b>bold</b>, <i>italic</i> and "
                "<a href=\"https://news.example.com/story/" + QByteArray::number(i) + "\">a link</a>. "
                "More words follow here so that the paragraph wraps over a few lines in the view.</p>"
                "<img src=\"https://img.example.com/" + QByteArray::number(i) + ".jpg\" width=\"560\" height=\"20\">"
                "<ul><li>one</li><li>two</li></ul></td></tr></table>";
    }
    html += "</body></html>";
    return kHeader + "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + html;
}

QByteArray pictureOf(int index)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(index * 37 % 360, 200, 220));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(index));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// multipart/related: the HTML and `count` PNG parts it shows by cid:.
QByteArray inlinePicturesMessage(int count)
{
    QByteArray html = "<html><body><h1>Pictures</h1>";
    QByteArray parts;
    for (int i = 0; i < count; ++i) {
        const QByteArray id = "pic" + QByteArray::number(i) + "@example.com";
        html += "<p>Picture " + QByteArray::number(i) + "</p><img src=\"cid:" + id + "\">";
        parts += "--rel\r\nContent-Type: image/png; name=\"pic" + QByteArray::number(i) + ".png\"\r\n"
                 "Content-Transfer-Encoding: base64\r\nContent-ID: <" + id + ">\r\n\r\n";
        const QByteArray base64 = pictureOf(i).toBase64();
        for (qsizetype at = 0; at < base64.size(); at += 76)
            parts += base64.mid(at, 76) + "\r\n";
    }
    html += "</body></html>";
    return kHeader + "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\n"
                     "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n" + parts + "--rel--\r\n";
}

double msSince(QElapsedTimer &clock)
{
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    return ms;
}

void run(const char *title, const QString &path, qint64 bytes)
{
    const qint64 before = korvo::bench::statusKiB("RssAnon");
    korvo::bench::AnonymousPeak peak;
    MessageView view;
    view.setRemoteContentMode(RemoteContentMode::Never);
    view.resize(1000, 800);
    view.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    bool htmlShown = false;
    QObject::connect(&view, &MessageView::htmlShown, &view, [&htmlShown] { htmlShown = true; });
    view.showMessageFile(path, 0, false);
    // A large body is sanitised on a worker: the window's thread is free until it is shown.
    const double blocked = msSince(clock);
    while (!htmlShown)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double shown = msSince(clock);
    SafeHtmlView &html = view.htmlView();
    const QSizeF size = html.document()->documentLayout()->documentSize();
    // The scroll bars follow the new size from the event loop.
    QCoreApplication::processEvents();
    const double laidOut = msSince(clock);
    html.viewport()->grab();
    const double firstPaint = msSince(clock);
    QScrollBar *scroll = html.verticalScrollBar();
    int screens = 1;
    while (scroll->value() < scroll->maximum()) {
        scroll->setValue(scroll->value() + scroll->pageStep());
        html.viewport()->grab();
        ++screens;
    }
    const double everyScreen = msSince(clock);
    std::printf("%s (%.1f MB file): window thread blocked %.0f ms, show %.0f ms, layout %.0f ms (%.0f pixels tall), first paint %.0f ms, "
                "painting all %d screens %.0f ms; peak memory %.0f MB (%.0f MB before)\n",
                title, double(bytes) / 1e6, blocked, shown, laidOut, size.height(), firstPaint, screens, everyScreen,
                double(peak.stop()) / 1024, double(before) / 1024);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const auto write = [&dir](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::exit(1);
        return file.fileName();
    };
    const QByteArray pictures = inlinePicturesMessage(100);
    run("100 inline pictures", write("pictures.kvf", pictures), pictures.size());
    const QByteArray big = bigHtmlMessage(5 * 1024 * 1024);
    run("5 MB HTML body", write("big.kvf", big), big.size());
    return 0;
}
