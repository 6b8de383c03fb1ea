// bench_import [--corpus FOLDER] [--megabytes N]
// Builds an mbox of about N MB (default 200) from the corpus messages (make-corpus --format eml,
// written to a temporary folder unless --corpus names one), repeating them as needed, imports
// it into a fresh store with importMail, and reads the same file with Python's mailbox module
// in the same run. Prints messages per second, MB per second and peak memory of each; the
// import's own memory (RssAnon: heap and stacks, no file pages) should not grow with the file.
#include "common/ProcessMemory.h"
#include "import/ImportMail.h"
#include "store/DM.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const char *CorpusScript = KORVO_CORPUS_SCRIPT;

bool makeCorpus(const QString &folder)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(CorpusScript, {"--count", "20000", "--seed", "1", "--out", folder, "--format", "eml"});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Writes the corpus messages as mboxo (quoting "From " lines) until the file holds `bytes`.
qint64 writeMbox(const QString &corpus, const QString &path, qint64 bytes, int *messages)
{
    QStringList files;
    for (const QString &name : QDir(corpus).entryList(QDir::Files, QDir::Name))
        files << QDir(corpus).filePath(name);
    QFile out(path);
    if (files.isEmpty() || !out.open(QIODevice::WriteOnly))
        return -1;
    *messages = 0;
    for (int round = 0; out.size() < bytes; ++round) {
        for (const QString &file : files) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            QByteArray text = in.readAll();
            text.replace("\r\n", "\n");
            text.replace("\nFrom ", "\n>From ");
            if (!text.endsWith('\n'))
                text += '\n';
            out.write("From bench@example.org Tue Jul  1 10:52:37 2003\n" + text + "\n");
            ++*messages;
            if (out.size() >= bytes)
                break;
        }
    }
    return out.size();
}

struct PythonFigures
{
    double seconds = -1;
    qint64 peakKiB = -1;
    int messages = 0;
};

PythonFigures runPython(const QString &mbox)
{
    const char *script = "import mailbox, resource, sys, time\n"
                         "t = time.monotonic(); n = 0\n"
                         "box = mailbox.mbox(sys.argv[1], create=False)\n"
                         "for key in box.iterkeys():\n"
                         "    box.get_bytes(key); n += 1\n"
                         "print(n, time.monotonic() - t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, mbox});
    PythonFigures f;
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return f;
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() == 3) {
        f.messages = parts[0].toInt();
        f.seconds = parts[1].toDouble();
        f.peakKiB = parts[2].toLongLong();
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString corpus;
    qint64 megabytes = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--corpus")
            corpus = args[++i];
        else if (args[i] == "--megabytes")
            megabytes = args[++i].toLongLong();
    }
    QTemporaryDir work;
    if (corpus.isEmpty()) {
        corpus = work.filePath("corpus");
        if (!makeCorpus(corpus)) {
            std::fprintf(stderr, "make-corpus failed\n");
            return 1;
        }
    }
    const QString mbox = work.filePath("big.mbox");
    int written = 0;
    const qint64 size = writeMbox(corpus, mbox, megabytes << 20, &written);
    if (size <= 0) {
        std::fprintf(stderr, "no corpus messages in %s\n", qPrintable(corpus));
        return 1;
    }
    const double mb = double(size) / (1 << 20);

    TDM1 dm;
    dm.setMailPath(work.filePath("Mails/"));
    dm.setSettingsPath(work.filePath("Data"));
    dm.Start();
    korvo::bench::AnonymousPeak anonymous;
    // The heap a tenth of the way through and near the end: flat memory keeps them alike.
    qint64 heapAtTenth = -1;
    qint64 heapNearEnd = -1;
    const auto progress = [&](const ImportProgress &p) {
        if (p.total <= 0)
            return;
        if (heapAtTenth < 0 && p.done * 10 >= p.total)
            heapAtTenth = korvo::bench::statusKiB("RssAnon");
        if (p.done * 10 >= p.total * 9)
            heapNearEnd = korvo::bench::statusKiB("RssAnon");
    };
    QElapsedTimer timer;
    timer.start();
    const ImportResult result = importMail(dm, ImportKind::Mbox, mbox, QStringLiteral("Bench"), progress);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 anonymousPeak = anonymous.stop();
    if (!result.error.isEmpty() || result.imported != written) {
        std::fprintf(stderr, "import: %d of %d messages, %s\n", result.imported, written, qPrintable(result.error));
        return 1;
    }
    std::printf("mbox of %.0f MB, %d messages\n", mb, written);
    std::printf("%-36s %9.1f s %9.0f msgs/s %7.1f MB/s  peak heap %lld KiB, peak resident %lld KiB\n",
                "ImportMail (stored, one fsync a batch)", seconds, written / seconds, mb / seconds,
                static_cast<long long>(anonymousPeak), static_cast<long long>(korvo::bench::PeakKiB()));
    std::printf("%-36s heap %lld KiB at 10%% of the file, %lld KiB at 90%% and after\n", "ImportMail memory over the run",
                static_cast<long long>(heapAtTenth), static_cast<long long>(heapNearEnd));
    const PythonFigures python = runPython(mbox);
    if (python.seconds > 0)
        std::printf("%-36s %9.1f s %9.0f msgs/s %7.1f MB/s  peak resident %lld KiB (%d messages)\n",
                    "Python mailbox.mbox (read only)", python.seconds, python.messages / python.seconds,
                    mb / python.seconds, static_cast<long long>(python.peakKiB), python.messages);
    return 0;
}
