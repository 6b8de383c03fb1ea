// bench_mime CORPUS_FOLDER
// Messages/s and MB/s of loading and decoding every message of a folder (header values,
// plain and HTML text, every other part decoded to a null stream), with GMime 3 and Python's
// email package over the same files in the same run, printed as ratios. Then the peak memory
// of decoding a 50 MB attachment written with 76- and with 4-character base64 lines.
// GLib names a member "signals": its header goes before Qt's keyword macros.
#ifdef KORVO_BENCH_GMIME
#include <gmime/gmime.h>
#endif

#include "reading/MIMEMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>

#include <cstdio>
#include <functional>

namespace {

class NullDevice : public QIODevice
{
public:
    NullDevice() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override { return len; }
};

struct Run
{
    double seconds = 0;
    qint64 messages = 0;
};

void decodeLeaves(const TMailPart &part, NullDevice &sink)
{
    if (part.childCount() == 0 && part.contentType() != TMailPart::ContentType::Text)
        part.DecodeToStream(sink);
    for (int i = 0; i < part.childCount(); ++i)
        decodeLeaves(*part.child(i), sink);
}

Run runKorvo(const QStringList &files)
{
    QElapsedTimer timer;
    timer.start();
    TMIMEMessage message;
    NullDevice sink;
    qint64 chars = 0;
    for (const QString &file : files) {
        message.LoadFromFile(file);
        chars += message.root().subject().size() + message.root().from().size();
        chars += message.GetPlainText().size() + message.GetHtmlText().size();
        decodeLeaves(message.root(), sink);
    }
    Run run{timer.nsecsElapsed() / 1e9, files.size()};
    if (chars < 0)
        std::puts("");
    return run;
}

#ifdef KORVO_BENCH_GMIME
void gmimeWalk(GMimeObject *, GMimeObject *part, gpointer)
{
    if (GMIME_IS_TEXT_PART(part)) {
        g_free(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
    } else if (GMIME_IS_PART(part)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
        if (content) {
            GMimeStream *null = g_mime_stream_null_new();
            g_mime_data_wrapper_write_to_stream(content, null);
            g_object_unref(null);
        }
    }
}

Run runGMime(const QStringList &files)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files) {
        GMimeStream *stream = g_mime_stream_fs_open(QFile::encodeName(file).constData(), O_RDONLY, 0, nullptr);
        if (!stream)
            continue;
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        g_object_unref(stream);
        if (!message)
            continue;
        (void)g_mime_message_get_subject(message);
        if (InternetAddressList *from = g_mime_message_get_from(message))
            g_free(internet_address_list_to_string(from, nullptr, FALSE));
        g_mime_message_foreach(message, gmimeWalk, nullptr);
        g_object_unref(message);
    }
    return {timer.nsecsElapsed() / 1e9, files.size()};
}
#endif

Run runPython(const QStringList &files, const QString &listFile)
{
    QFile list(listFile);
    if (!list.open(QIODevice::WriteOnly))
        return {};
    list.write(files.join(u'\n').toUtf8() + '\n');
    list.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVO_BENCH_PYTHON), listFile});
    if (!python.waitForFinished(-1) || python.exitCode() != 0)
        return {};
    const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
    return {out.value(1).toDouble(), out.value(0).toLongLong()};
}

void print(const char *name, const Run &run, double megabytes, const Run &base)
{
    if (run.seconds <= 0) {
        std::printf("%-8s not run\n", name);
        return;
    }
    std::printf("%-8s %9.0f messages/s %8.1f MB/s   korvo is %.2fx as fast\n", name, run.messages / run.seconds,
                megabytes / run.seconds, run.seconds / base.seconds);
}

// The peak resident memory of this process (VmHWM); the peak inherited over fork is cleared
// first, so the child measures only its own decode.
long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Child mode: decode the one part of FILE into a null stream and print the peak memory growth.
int streamOne(const QString &file)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long before = peakRssKb();
    TMIMEMessage message;
    message.LoadFromFile(file);
    NullDevice sink;
    QElapsedTimer timer;
    timer.start();
    decodeLeaves(message.root(), sink);
    std::printf("%ld %lld\n", peakRssKb() - before, static_cast<long long>(timer.elapsed()));
    return 0;
}

QString writeBigAttachment(const QString &dir, int width)
{
    QByteArray payload(50 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 2654435761u) >> 13);
    const QByteArray encoded = payload.toBase64();
    const QString path = dir + QStringLiteral("/big-%1.eml").arg(width);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("Subject: big\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
               "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    for (qsizetype i = 0; i < encoded.size(); i += width) {
        file.write(encoded.constData() + i, qMin<qsizetype>(width, encoded.size() - i));
        file.write("\r\n");
    }
    file.write("--b--\r\n");
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--stream-one"))
        return streamOne(args[2]);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_mime CORPUS_FOLDER\n");
        return 2;
    }
    QStringList files;
    qint64 bytes = 0;
    const QDir dir(args[1]);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        files.append(info.absoluteFilePath());
        bytes += info.size();
    }
    const double megabytes = bytes / 1e6;
    std::printf("corpus: %lld messages, %.1f MB\n", static_cast<long long>(files.size()), megabytes);

    // Best of three alternating runs each, so that other load on the machine evens out.
    Run korvo;
#ifdef KORVO_BENCH_GMIME
    g_mime_init();
    Run gmime;
#endif
    for (int round = 0; round < 3; ++round) {
        const Run k = runKorvo(files);
        if (round == 0 || k.seconds < korvo.seconds)
            korvo = k;
#ifdef KORVO_BENCH_GMIME
        const Run g = runGMime(files);
        if (round == 0 || g.seconds < gmime.seconds)
            gmime = g;
#endif
    }
    print("korvo", korvo, megabytes, korvo);
#ifdef KORVO_BENCH_GMIME
    print("gmime", gmime, megabytes, korvo);
#else
    std::printf("gmime    not built (libgmime-3.0-dev missing)\n");
#endif
    QTemporaryDir temp;
    print("python", runPython(files, temp.filePath(QStringLiteral("files.txt"))), megabytes, korvo);

    for (const int width : {76, 4}) {
        const QString path = writeBigAttachment(temp.path(), width);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stream-one"), path});
        child.waitForFinished(-1);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        const double fileMb = QFileInfo(path).size() / 1048576.0;
        std::printf("50 MB attachment, %2d-character lines: %.1f MB file, peak memory +%.1f MB "
                    "(%.1f MB beyond the file's bytes), decoded in %lld ms\n",
                    width, fileMb, out.value(0).toLong() / 1024.0, out.value(0).toLong() / 1024.0 - fileMb,
                    out.value(1).toLongLong());
        QFile::remove(path);
    }
    return 0;
}
