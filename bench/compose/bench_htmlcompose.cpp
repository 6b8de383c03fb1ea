// bench_htmlcompose [import|pictures|queue]: the HTML composer's core, offscreen.
//   import    a 2 MB HTML newsletter (nested layout tables, fonts, links, cid: pictures)
//             imported into a composer's document and laid out at a window's width;
//   pictures  a document with 20 photographs (JPEG, and PNG made from BMP) exported as the
//             text and HTML alternatives with their picture files;
//   queue     an HTML message with pictures and a 100 MB attachment built from the
//             exported document and queued into a fresh store's Outbox.
// Each runs in its own process, so that one's peak memory does not hide another's.

#include "common/ProcessMemory.h"
#include "compose/ComposeDocument.h"
#include "compose/DataModuleOutbox.h"
#include "compose/HtmlExport.h"
#include "compose/HtmlImport.h"
#include "compose/MessageBuilder.h"
#include "compose/OutgoingQueue.h"
#include "shell/SysVar.h"
#include "store/DM.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdio>

namespace {

QByteArray Picture(int width, int height, const char *format, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    for (int i = 0; i < 200; ++i)
        painter.fillRect(random.bounded(width), random.bounded(height), 40, 30, QColor::fromRgb(random.generate()));
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

// A newsletter as mail programs write them: tables in tables, FONT and inline styles.
QString Newsletter(qsizetype size)
{
    QString html = QStringLiteral("<html><head><title>News</title><style>td{}</style></head><body bgcolor=\"#ffffff\">");
    for (int item = 0; html.size() < size; ++item) {
        html += QStringLiteral(
                    "<table width=\"600\" cellpadding=\"4\" border=\"0\"><tr><td bgcolor=\"#eeeeee\">"
                    "<table width=\"100%\"><tr><td><img src=\"cid:logo%1@news.example\" width=\"120\" height=\"40\"></td>"
                    "<td align=\"right\"><font face=\"Verdana, Arial\" size=\"2\" color=\"#336699\">Issue %1</font></td></tr></table>"
                    "</td></tr><tr><td><p style=\"font-size: 14px; color: #333333\"><b>Headline number %1</b></p>"
                    "<p><font size=\"+1\">Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                    "incididunt ut labore et dolore magna aliqua.</font> Ut enim ad minim veniam, quis nostrud "
                    "<a href=\"https://news.example/item/%1\">exercitation ullamco</a> laboris nisi ut aliquip.</p>"
                    "<ul><li>First point of %1</li><li>Second point with <i>emphasis</i></li></ul>"
                    "<img src=\"http://tracker.news.example/open/%1.gif\" width=\"1\" height=\"1\">"
                    "</td></tr></table>\n")
                    .arg(item % 40);
    }
    return html + QStringLiteral("</body></html>");
}

int Import()
{
    const QString html = Newsletter(2 * 1024 * 1024);
    const QByteArray logo = Picture(120, 40, "PNG", 1);
    korvo::bench::AnonymousPeak peak;
    QElapsedTimer timer;
    timer.start();
    ComposeDocument document;
    TRVEHtmlImport importer(document, [&logo](const QString &source) {
        return source.startsWith(QLatin1String("cid:logo")) ? logo : QByteArray();
    });
    importer.ImportHtml(html);
    const qint64 imported = timer.elapsed();
    document.setTextWidth(760);
    const QSizeF laidOut = document.documentLayout()->documentSize();
    const qint64 total = timer.elapsed();
    std::printf("import    %.1f MB of HTML: imported in %lld ms, laid out (%.0f px high) %lld ms later; %d blocks; "
                "peak %.1f MB held\n",
                html.toUtf8().size() / 1048576.0, static_cast<long long>(imported), laidOut.height(),
                static_cast<long long>(total - imported), document.blockCount(), peak.stop() / 1024.0);
    return 0;
}

void fillWithPictures(ComposeDocument &document, int count)
{
    QTextCursor cursor(&document);
    for (int i = 0; i < count; ++i) {
        cursor.insertText(QStringLiteral("Picture %1: ").arg(i + 1));
        const QByteArray bytes = Picture(1024, 768, i % 2 ? "BMP" : "JPEG", quint32(i));
        ComposeDocument::insertPicture(cursor, document.addPicture(bytes));
        cursor.insertBlock();
    }
}

int Pictures()
{
    ComposeDocument document;
    fillWithPictures(document, 20);
    QTemporaryDir folder;
    korvo::bench::AnonymousPeak peak;
    QElapsedTimer timer;
    timer.start();
    const HtmlBody body = exportComposedDocument(document, QStringLiteral("Pictures"), folder.path());
    const qint64 elapsed = timer.elapsed();
    qint64 bytes = 0;
    for (const QString &path : body.picturePaths)
        bytes += QFileInfo(path).size();
    std::printf("pictures  20 pictures of 1024x768 exported in %lld ms: %lld files, %.1f MB, HTML %lld characters; "
                "peak %.1f MB held\n",
                static_cast<long long>(elapsed), static_cast<long long>(body.picturePaths.size()), bytes / 1048576.0,
                static_cast<long long>(body.html.size()), peak.stop() / 1024.0);
    return 0;
}

int Queue()
{
    QTemporaryDir dir;
    const QString attachment = dir.filePath(QStringLiteral("attachment.bin"));
    {
        QFile file(attachment);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 100; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            if (file.write(chunk) != chunk.size())
                return 1;
        }
    }
    TDM1 dm;
    dm.setMailPath(dir.filePath(QStringLiteral("Mails/")));
    dm.setSettingsPath(dir.filePath(QStringLiteral("Data/")));
    dm.Start();
    DataModuleOutbox outbox(dm);
    ComposeDocument document;
    fillWithPictures(document, 2);
    const qint64 before = korvo::bench::statusKiB("RssAnon");

    korvo::bench::AnonymousPeak peak;
    QElapsedTimer timer;
    timer.start();
    QTemporaryDir pictures;
    const HtmlBody body = exportComposedDocument(document, QStringLiteral("Big attachment"), pictures.path());
    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = QStringLiteral("\"Anna Berg\" <anna@example.org>");
    m.to = {QStringLiteral("bob@example.org")};
    m.subject = QStringLiteral("Big attachment");
    addHtmlLayout(builder, body.plainText, body.html, body.picturePaths, {{attachment, QStringLiteral("data.bin")}});
    const OutboxEntry entry{QStringLiteral("Anna Berg"), QStringLiteral("anna@example.org"), m.to, m.subject, 3, 1, true};
    const qint64 id = QueueOutgoingMessage(builder, entry, false, true, outbox);
    const qint64 elapsed = timer.elapsed();
    const auto row = dm.LocateMessage(id);
    std::printf("queue     100 MB attachment and 2 pictures queued in %lld ms: message %.1f MB; held %.1f MB before, "
                "peak %.1f MB while queueing\n",
                static_cast<long long>(elapsed), row ? QFileInfo(dm.messageFilePath(*row)).size() / 1048576.0 : -1.0,
                before / 1024.0, peak.stop() / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList parts = app.arguments().mid(1);
    if (parts.size() == 1) {
        const QString part = parts.first();
        return part == QLatin1String("import")     ? Import()
               : part == QLatin1String("pictures") ? Pictures()
               : part == QLatin1String("queue")    ? Queue()
                                                   : 2;
    }
    int failures = 0;
    for (const QString &part : parts.isEmpty() ? QStringList{"import", "pictures", "queue"} : parts) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {part});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
