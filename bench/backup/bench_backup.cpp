// bench_backup --corpus FOLDER [--count N]
// A profile of N messages (bench_maillist fills its Inbox from the corpus) is backed up
// (e-mails and settings), checked and restored into a new folder; prints the time, the
// throughput over the bytes of the files and the memory of each, the size of the backup,
// and how long an abort half-way takes to end the backup.
#include "../common/ProcessMemory.h"

#include "backup/BackupReader.h"
#include "backup/BackupSelection.h"
#include "backup/BackupWriter.h"
#include "shell/KorvoError.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

void printRate(const char *what, qint64 bytes, double seconds, qint64 peakKiB)
{
    std::printf("%-40s %10.1f MB %8.2f s %8.1f MB/s   peak memory %6lld MiB\n", what, bytes / 1e6, seconds,
                seconds > 0 ? bytes / 1e6 / seconds : 0.0, static_cast<long long>(peakKiB / 1024));
}

qint64 bytesBelow(const QString &folder, int *files)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++*files;
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString corpus;
    int count = 20000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--corpus" && i + 1 < args.size())
            corpus = args[++i];
    }
    if (corpus.isEmpty()) {
        std::fprintf(stderr, "usage: bench_backup --corpus FOLDER [--count N]\n");
        return 2;
    }
    QTemporaryDir work;
    const QString profile = work.path() + "/profile/";
    QProcess fill;
    fill.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fill.start(app.applicationDirPath() + "/../store/bench_maillist",
               {"--corpus", corpus, "--count", QString::number(count), "--profile", profile});
    if (!fill.waitForFinished(-1) || fill.exitCode() != 0) {
        std::fprintf(stderr, "bench_maillist could not fill the profile\n");
        return 1;
    }
    int files = 0;
    const qint64 bytes = bytesBelow(profile + "Mails", &files);
    std::printf("profile of %d messages: %d files, %.1f MB in Mails/\n\n", count, files, bytes / 1e6);

    BackupRequest request;
    request.bits = BackupBits::Mails | BackupBits::Settings;
    request.targetFile = work.path() + "/backup.zip";
    request.profileFolder = profile;
    request.mailPath = profile + "Mails/";
    request.settingsPath = profile + "Data/";
    std::atomic<bool> abort{false};
    try {
        korvo::bench::AnonymousPeak peak;
        QElapsedTimer t;
        t.start();
        BackupWriter writer(request);
        if (writer.write(abort) != BackupWriter::Result::Done)
            return 1;
        printRate("backup (e-mails and settings)", bytes, t.nsecsElapsed() / 1e9, peak.stop());
        std::printf("%-40s %10.1f MB (%.0f%% of the files)\n", "backup file", QFileInfo(request.targetFile).size() / 1e6,
                    100.0 * QFileInfo(request.targetFile).size() / std::max<qint64>(1, bytes));

        korvo::bench::AnonymousPeak restorePeak;
        t.restart();
        BackupReader reader;
        reader.open(request.targetFile);
        if (!reader.verify(abort))
            return 1;
        const double checked = t.nsecsElapsed() / 1e9;
        RestoreTarget target;
        target.folder = work.path() + "/restored";
        if (!reader.extract(target, abort))
            return 1;
        const double restored = t.nsecsElapsed() / 1e9;
        const qint64 restorePeakKiB = restorePeak.stop();
        printRate("restore: check every checksum", bytes, checked, restorePeakKiB);
        printRate("restore: check and write", bytes, restored, restorePeakKiB);

        // Abort once a third is written; the time until the writer returns is what a
        // person waits after pressing "Abort".
        QFile::remove(request.targetFile);
        std::atomic<qint64> abortedAt{0};
        QElapsedTimer clock;
        clock.start();
        auto aborted = std::make_unique<BackupWriter>(request);
        const BackupWriter::Result result = aborted->write(abort, [&](qint64 done, qint64 total) {
            if (!abort && done * 3 >= total) {
                abortedAt = clock.nsecsElapsed();
                abort = true;
            }
        });
        const double latencyMs = (clock.nsecsElapsed() - abortedAt) / 1e6;
        // Then the links the backup read from are put away, while the window already shows
        // that it was aborted.
        const qint64 cleanupFrom = clock.nsecsElapsed();
        aborted.reset();
        const double cleanupMs = (clock.nsecsElapsed() - cleanupFrom) / 1e6;
        // Neither the backup nor its temporary file may be left.
        const QStringList left = QDir(work.path()).entryList({QStringLiteral("backup.zip*")}, QDir::Files | QDir::Hidden);
        std::printf("%-40s %10.1f ms (%s, files left: %lld)\n", "abort latency", latencyMs,
                    result == BackupWriter::Result::Aborted ? "aborted" : "not aborted", static_cast<long long>(left.size()));
        std::printf("%-40s %10.1f ms (after the abort is reported)\n", "abort: snapshot links removed in", cleanupMs);
    } catch (const KorvoError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
