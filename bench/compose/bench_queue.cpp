// bench_queue [SIZE_MB ...]: queues one message with an attachment of each size into the
// Outbox of a fresh temporary store and reports the time and the process's peak memory.
// Each size runs in its own process, so that one size's peak does not hide another's.
// The attachments are made in a temporary folder and removed afterwards.

#include "common/ProcessMemory.h"
#include "compose/DataModuleOutbox.h"
#include "compose/MessageBuilder.h"
#include "store/DM.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool makeAttachment(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < bytes; written += chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        const qint64 size = qMin<qint64>(chunk.size(), bytes - written);
        if (file.write(chunk.constData(), size) != size)
            return false;
    }
    return true;
}

int runOne(int megabytes)
{
    QTemporaryDir dir;
    const QString attachment = dir.filePath(QStringLiteral("attachment.bin"));
    if (!makeAttachment(attachment, qint64(megabytes) << 20)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(attachment));
        return 1;
    }
    TDM1 dm;
    dm.setMailPath(dir.filePath(QStringLiteral("Mails/")));
    dm.setSettingsPath(dir.filePath(QStringLiteral("Data/")));
    dm.Start();
    DataModuleOutbox outbox(dm);
    const qint64 before = korvo::bench::PeakKiB();

    QElapsedTimer timer;
    timer.start();
    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = QStringLiteral("\"Anna Berg\" <anna@example.org>");
    m.to = {QStringLiteral("bob@example.org")};
    m.subject = QStringLiteral("Attachment of %1 MB").arg(megabytes);
    addPlainLayout(builder, QStringLiteral("See the attachment."), {{attachment, QStringLiteral("data.bin")}});
    const OutboxEntry entry{QStringLiteral("Anna Berg"), QStringLiteral("anna@example.org"), m.to, m.subject, 3, 1, true};
    const qint64 id = QueueOutgoingMessage(builder, entry, false, true, outbox);
    const qint64 elapsed = timer.elapsed();

    const auto row = dm.LocateMessage(id);
    const qint64 fileSize = row ? QFileInfo(dm.messageFilePath(*row)).size() : -1;
    std::printf("%6d MB  %8lld ms  %8.1f MB/s  message %8.1f MB  peak %8.1f MB  (%.1f MB before queueing)\n",
                megabytes, static_cast<long long>(elapsed), megabytes * 1000.0 / qMax<qint64>(elapsed, 1),
                fileSize / 1048576.0, korvo::bench::PeakKiB() / 1024.0, before / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList sizes = app.arguments().mid(1);
    if (sizes.size() == 1)
        return runOne(sizes.first().toInt());
    if (sizes.isEmpty())
        sizes = {QStringLiteral("1"), QStringLiteral("25"), QStringLiteral("100")};
    int failures = 0;
    for (const QString &size : sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {size});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
