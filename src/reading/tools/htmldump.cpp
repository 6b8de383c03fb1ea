// htmldump FILE [--status BYTE] [--quarantine]: prints the sanitised HTML of a message file
// and which remote pictures would be fetched under each MailView/AllowHTMLDownload mode,
// for a message with that status byte (hexadecimal, as in the file name) and place.
#include "reading/HtmlSanitizer.h"
#include "reading/MIMEMessage.h"
#include "reading/RemoteContentPolicy.h"

#include <QCoreApplication>
#include <QSet>
#include <QTextStream>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: htmldump FILE [--status BYTE] [--quarantine]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int status = 0;
    bool quarantine = false;
    QString path;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--quarantine")) {
            quarantine = true;
        } else if (arg == QLatin1String("--status") && !args.isEmpty()) {
            bool ok = false;
            status = args.takeFirst().toInt(&ok, 16);
            if (!ok || status < 0 || status > 255)
                return usage();
        } else if (path.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.isEmpty())
        return usage();

    TMIMEMessage message;
    if (!message.LoadFromFile(path)) {
        std::fprintf(stderr, "htmldump: %s\n", qPrintable(message.ErrorLog().value(0)));
        return 1;
    }
    QSet<QString> inlineNames;
    for (const TMailPart *part : message.inlineImages())
        inlineNames.insert(part->fileName().isEmpty() ? part->name() : part->fileName());
    inlineNames.remove(QString());
    const SanitizedHtml clean = HtmlSanitizer::sanitize(message.GetHtmlText(), inlineNames);

    QTextStream out(stdout);
    out << "== sanitised HTML (" << clean.removedCount << " items removed) ==\n" << clean.html << "\n";
    out << "== inline pictures ==\n";
    for (const QString &name : clean.inlineImages)
        out << name << "\n";
    const struct
    {
        RemoteContentMode mode;
        const char *title;
    } modes[] = {{RemoteContentMode::Always, "0 \"Always\": fetched when shown"},
                 {RemoteContentMode::Never, "1 \"Never\": fetched"},
                 {RemoteContentMode::Manually, "2 \"Manually\": fetched after a click"}};
    for (const auto &entry : modes) {
        out << "== mode " << entry.title << " ==\n";
        const bool fetches = RemoteContentPolicy::fetchesOnShow(entry.mode, status, quarantine)
            || RemoteContentPolicy::offersButton(entry.mode, status, quarantine);
        if (!fetches)
            continue;
        for (const QString &url : clean.remoteImages) {
            out << url;
            if (!RemoteContentPolicy::isFetchableUrl(QUrl(url, QUrl::StrictMode)))
                out << "  (refused: not a plain http or https address)";
            out << "\n";
        }
    }
    return 0;
}
