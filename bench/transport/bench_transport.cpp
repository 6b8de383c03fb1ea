// bench_transport [--corpus FOLDER] [--count N] [--sends N] [--big-mb N] [--rounds N] [--port-base N]
//
// The send/receive worker against the loopback test servers, beside the usual command-line
// peers, in one run:
//  - download: N messages (default 5,000) of 1 KB to 1 MB, put into a Dovecot mailbox, fetched
//    with TSendReceiveMail into a fresh store over POP3, and again (refilled) over IMAP; each
//    time the same set is also fetched by fetchmail into a maildir, through safecat as its MDA.
//    Both delete what they fetched and both fsync every message before the server may forget it.
//    Then the floor of a simple client, refilled the same way: simple_client.py beside this file,
//    a plain Python poplib or imaplib loop that writes each message into a file of its own with
//    fsync and deletes it on the server, and nothing else; "ours/floor" is our time over its time.
//    The floor runs --rounds times (3), each beside a run of ours, in turns of which goes first,
//    and the median of the rounds' ratios is the figure: the disk's sync time drifts.
//    Both write under TMPDIR. On an ext4 without a journal, creating a file costs a step over
//    every inode of its group freed in the last minutes (more when their blocks are not yet
//    written), so a run whose folder lands in a group where other programs just removed files
//    pays up to half a millisecond a message more than one beside it; point TMPDIR at a file
//    system with a journal, as a desktop's is, to compare the clients rather than the groups.
//    (getmail6 is not the peer: it installs its SIGCHLD handler only after forking the child
//    that delivers a message, so a child that ends first leaves it waiting for its time-out and
//    the run fails, here within a few hundred messages.)
//  - sending: the first --sends (200) of those messages, addressed to one recipient, queued in
//    the Outbox and sent by the sending pass to the SMTP recorder; the same files sent with
//    `msmtp -t`, one process each (our pass also opens one connection per message).
//  - HTTPMail: the first 1,000 of those messages fetched from the HTTPMail service of testenv/
//    (one HTTP request per step, Digest login), beside the same messages over POP3.
//  - memory: the peak resident memory (VmHWM) of a run, each in a process of its own, that
//    downloads (POP3, IMAP) or sends one message of --big-mb MB (50), beside the same for a
//    1 KB message.
// The messages are the corpus messages of 1 KB to 1 MB in corpus order (make-corpus --seed 1,
// written here when --corpus is not given): its mix of sizes is that of a personal mailbox
// (mostly a few KB, a tail up to 1 MB), and the set spans the whole range.
// Every connection is plain text, so that the clients are measured rather than TLS.
//
// The servers (Dovecot and the SMTP recorder of testenv/) are started on 127.0.0.1 at the port
// base (32100 unless --port-base says otherwise), with their state in a "run" folder beside
// this program, and stopped at the end; the folder goes with them.

#include "common/ProcessMemory.h"
#include "common/TestEnv.h"
#include "mailflow/HttpMailMailbox.h"
#include "store/DM.h"
#include "transport/AccountData.h"
#include "transport/OutgoingMessage.h"
#include "transport/PasswordProtector.h"
#include "mailflow/SendReceiveMail.h"
#include "transport/TransferHandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using korvo::test::TestEnv;
using korvo::test::TestUser;

namespace {

const char Python[] = "/usr/bin/python3";
const char CorpusScript[] = KORVO_CORPUS_SCRIPT;
constexpr qint64 MinSize = 1024;
constexpr qint64 MaxSize = 1024 * 1024;

struct Arguments
{
    QString corpus;
    int count = 5000;
    int sends = 200;
    int bigMb = 50;
    quint16 portBase = 32100;
    int rounds = 3;
};

double Seconds(qint64 ms)
{
    return ms / 1000.0;
}

// Runs a program to its end with stdin from inputFile (if any); on failure its error output
// goes to stderr. The program's output is returned through out.
bool Run(const QString &program, const QStringList &args, const QString &inputFile = {}, QByteArray *out = nullptr)
{
    QProcess process;
    if (!inputFile.isEmpty())
        process.setStandardInputFile(inputFile);
    process.start(program, args);
    if (!process.waitForStarted() || !process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // The reason last: bench/run-all shows the last line.
        std::fprintf(stderr, "%s%s%s failed: %s\n", process.readAllStandardOutput().constData(),
                     process.readAllStandardError().constData(), qPrintable(program),
                     qPrintable(process.exitStatus() == QProcess::NormalExit
                                    ? QStringLiteral("exit status %1").arg(process.exitCode())
                                    : process.errorString()));
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

// Dovecot and the SMTP recorder of this benchmark. A crashed earlier run of the same build tree
// left its servers behind in the same run folder: the set-up ends them first.
class Servers
{
public:
    Servers(QString runDir, quint16 portBase) : m_runDir(std::move(runDir)), m_portBase(portBase) {}
    ~Servers()
    {
        for (auto it = m_started.crbegin(); it != m_started.crend(); ++it)
            testenv(QStringLiteral("cleanup"), *it);
        // Dovecot's state may live in a folder of its own in /tmp, behind a link, when the build
        // tree is out of its reach.
        const QFileInfo dovecot(m_runDir + QStringLiteral("/dovecot"));
        if (!m_started.isEmpty() && dovecot.isSymLink())
            QDir(QFileInfo(dovecot.symLinkTarget()).absolutePath()).removeRecursively();
        if (!m_started.isEmpty())
            QDir(m_runDir).removeRecursively();
    }

    bool start()
    {
        for (const QString &service : {QStringLiteral("dovecot"), QStringLiteral("smtp"), QStringLiteral("httpmail")}) {
            m_started.append(service);
            if (!testenv(QStringLiteral("setup"), service))
                return false;
        }
        return true;
    }

private:
    bool testenv(const QString &action, const QString &service) const
    {
        return Run(QLatin1String(Python), {QStringLiteral(KORVO_SOURCE_DIR "/testenv/testenv.py"),
                                           QStringLiteral("--run-dir"), m_runDir, QStringLiteral("--port-base"),
                                           QString::number(m_portBase), action, service});
    }

    QString m_runDir;
    quint16 m_portBase;
    QStringList m_started;
};

// Appends the files to the user's INBOX in one IMAP session (Dovecot writes the maildir).
bool Fill(const TestEnv &env, const QString &user, const QStringList &files)
{
    QStringList args{QStringLiteral(KORVO_SOURCE_DIR "/testenv/mailbox.py"), QStringLiteral("--servers"),
                     env.runDir() + QStringLiteral("/servers.json"), QStringLiteral("put"), user};
    if (!Run(QLatin1String(Python), args + files))
        return false;
    // The filled mailbox goes to the disk before a timed run: written back during the run, it
    // would make that run's syncs wait for it.
    ::sync();
    return true;
}

std::unique_ptr<TDM1> openStore(const QString &folder)
{
    auto dm = std::make_unique<TDM1>();
    dm->setMailPath(folder + QStringLiteral("/Mails/"));
    dm->setSettingsPath(folder + QStringLiteral("/Data/"));
    dm->Start();
    return dm;
}

QString KeyFile(const QString &folder)
{
    return folder + QLatin1Char('/') + PasswordProtector::defaultKeyFileName();
}

// The account of a run: plain text both ways, SMTP with AUTH. "SMTP" gives an inactive POP3
// account that only sends. Returns its id.
int saveBenchAccount(TDM1 &dm, const QString &folder, const TestEnv &env, const TestUser &user, const QString &type)
{
    AccountRecord a;
    a.name = QStringLiteral("Bench");
    a.serverType = type == QLatin1String("SMTP") ? QStringLiteral("POP3") : type;
    a.active = type != QLatin1String("SMTP");
    a.pop3 = env.host();
    a.pop3Account = user.name;
    a.pop3Password = user.password;
    a.incomingSecurity = SecurityMode::None;
    a.incomingPort = env.port(type == QLatin1String("IMAP") ? QStringLiteral("imap") : QStringLiteral("pop3"));
    if (type == QLatin1String(HttpMailServerType))
        a.incomingPort = env.port(QStringLiteral("httpmail"));
    a.smtp = env.host();
    a.outgoingSecurity = SecurityMode::None;
    a.outgoingPort = env.port(QStringLiteral("smtp"));
    a.smtpAuthentication = true;
    a.smtpUsername = user.name;
    a.smtpPassword = user.password;
    a.userMailAddress = type == QLatin1String(HttpMailServerType) ? user.name + QStringLiteral("@example.org")
                                                                  : QStringLiteral("carol@example.org");
    PasswordProtector protector(KeyFile(folder));
    saveAccount(dm.settingsConnection(), a, protector);
    return a.id;
}

struct WorkerRun
{
    qint64 ms = 0;
    QStringList errors;
};

WorkerRun runWorker(TDM1 &dm, const QString &folder, bool send, bool receive)
{
    TSendReceiveMail::Options options;
    options.DoSend = send;
    options.DoReceive = receive;
    options.keyFilePath = KeyFile(folder);
    WorkerRun result;
    TSendReceiveMail worker(dm, std::move(options), std::make_shared<TransferHandOff>(), nullptr);
    // Runs on the worker thread; read only after wait().
    QObject::connect(&worker, &TSendReceiveMail::transferStatus, &worker,
                     [&result](int code, qint64, const QString &text) {
                         if (TransferStatus(code) == TransferStatus::Error)
                             result.errors.append(text);
                     }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    worker.start();
    worker.wait();
    result.ms = timer.elapsed();
    return result;
}

qsizetype FolderCount(TDM1 &dm, RequiredFolderKind kind)
{
    return dm.folderMessages(dm.requiredFolderId(kind)).size();
}

// The corpus messages of MinSize..MaxSize bytes in name order, at most count of them.
QStringList pickMessages(const QString &corpus, int count, qint64 &totalBytes, qint64 &smallest, qint64 &largest)
{
    QStringList picked;
    totalBytes = 0;
    smallest = MaxSize;
    largest = 0;
    const QFileInfoList files = QDir(corpus).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        if (picked.size() >= count)
            break;
        if (file.size() < MinSize || file.size() > MaxSize)
            continue;
        picked.append(file.absoluteFilePath());
        totalBytes += file.size();
        smallest = qMin(smallest, file.size());
        largest = qMax(largest, file.size());
    }
    return picked;
}

qsizetype maildirCount(const QString &maildir)
{
    return QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size()
        + QDir(maildir + QStringLiteral("/cur")).entryList(QDir::Files).size();
}

bool makeMaildir(const QString &path)
{
    QDir dir;
    return dir.mkpath(path + QStringLiteral("/new")) && dir.mkpath(path + QStringLiteral("/cur"))
        && dir.mkpath(path + QStringLiteral("/tmp"));
}

bool WriteFile(const QString &path, const QByteArray &data, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// fetchmail into a fresh maildir, each message through safecat (which writes it into tmp/,
// fsyncs and moves it into new/), deleting on the server what it delivered; -1 on failure.
qint64 runFetchmail(const TestEnv &env, const TestUser &user, const QString &type, const QString &work,
                    qsizetype expected)
{
    const QString maildir = work + QStringLiteral("/Maildir");
    if (!makeMaildir(maildir))
        return -1;
    const bool imap = type == QLatin1String("IMAP");
    // sslproto "" keeps the connection plain: fetchmail would otherwise take up the STARTTLS on offer.
    const QByteArray rc = "set no bouncemail\npoll " + env.host().toUtf8() + " with proto " + type.toUtf8() + " port "
        + QByteArray::number(env.port(imap ? QStringLiteral("imap") : QStringLiteral("pop3")))
        + " auth password\n  user \"" + user.name.toUtf8() + "\" there with password \"" + user.password.toUtf8()
        + "\"\n  " + (imap ? "folder INBOX\n  " : "") + "sslproto \"\"\n  mda \"/usr/bin/safecat " + maildir.toUtf8()
        + "/tmp " + maildir.toUtf8() + "/new\"\n  no keep fetchall\n";
    const QString rcFile = work + QStringLiteral("/fetchmailrc");
    if (!WriteFile(rcFile, rc, QFile::ReadOwner | QFile::WriteOwner))
        return -1;
    QElapsedTimer timer;
    timer.start();
    if (!Run(QStringLiteral("fetchmail"), {QStringLiteral("--fetchmailrc"), rcFile, QStringLiteral("--pidfile"),
                                           work + QStringLiteral("/fetchmail.pid"), QStringLiteral("--idfile"),
                                           work + QStringLiteral("/fetchids"), QStringLiteral("--nosyslog"),
                                           QStringLiteral("--silent")}))
        return -1;
    const qint64 ms = timer.elapsed();
    if (maildirCount(maildir) != expected) {
        std::fprintf(stderr, "fetchmail delivered %lld of %lld messages\n", static_cast<long long>(maildirCount(maildir)),
                     static_cast<long long>(expected));
        return -1;
    }
    return ms;
}

// simple_client.py into a fresh folder, deleting on the server what it wrote; -1 on failure.
qint64 runSimpleClient(const TestEnv &env, const TestUser &user, const QString &type, const QString &work,
                       qsizetype expected)
{
    const bool imap = type == QLatin1String("IMAP");
    const QString folder = work + QStringLiteral("/messages");
    if (!QDir().mkpath(folder))
        return -1;
    QElapsedTimer timer;
    timer.start();
    if (!Run(QLatin1String(Python), {QStringLiteral(KORVO_SOURCE_DIR "/bench/transport/simple_client.py"),
                                     imap ? QStringLiteral("imap") : QStringLiteral("pop3"), env.host(),
                                     QString::number(env.port(imap ? QStringLiteral("imap") : QStringLiteral("pop3"))),
                                     user.name, user.password, folder}))
        return -1;
    const qint64 ms = timer.elapsed();
    const qsizetype written = QDir(folder).entryList(QDir::Files).size();
    if (written != expected) {
        std::fprintf(stderr, "simple_client.py wrote %lld of %lld messages\n", static_cast<long long>(written),
                     static_cast<long long>(expected));
        return -1;
    }
    return ms;
}

bool serverIsEmpty(TestEnv &env, const QString &user)
{
    const auto left = env.listMessages(user);
    if (!left || !left->isEmpty()) {
        std::fprintf(stderr, "the mailbox is not empty after the download: %s\n",
                     left ? qPrintable(QString::number(left->size())) : qPrintable(env.errorString()));
        return false;
    }
    return true;
}

// The folders the downloads write into, kept to the end of the benchmark: on a file system
// without a journal, the allocator steps over every inode freed in the last minute or more, so
// a run that follows the removal of thousands of files pays for that removal in each create.
class RunFolders
{
public:
    QString next()
    {
        m_folders.push_back(std::make_unique<QTemporaryDir>());
        return m_folders.back()->path();
    }

private:
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
};

// One download by our worker into a fresh store; -1 when it did not store every message.
qint64 ourDownload(TestEnv &env, const TestUser &user, const QString &type, qsizetype n, RunFolders &folders)
{
    const QString profile = folders.next();
    auto dm = openStore(profile);
    saveBenchAccount(*dm, profile, env, user, type);
    const WorkerRun ours = runWorker(*dm, profile, false, true);
    const qsizetype stored = FolderCount(*dm, RequiredFolderKind::Inbox);
    if (!ours.errors.isEmpty() || stored != n) {
        std::fprintf(stderr, "%s run stored %lld of %lld messages: %s\n", qPrintable(type),
                     static_cast<long long>(stored), static_cast<long long>(n),
                     qPrintable(ours.errors.join(QStringLiteral(" | "))));
        return -1;
    }
    return ours.ms;
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

bool benchDownloads(TestEnv &env, const QStringList &files, qint64 totalBytes, int rounds)
{
    const auto user = env.addUser(QStringLiteral("bench-download"));
    if (!user) {
        std::fprintf(stderr, "%s\n", qPrintable(env.errorString()));
        return false;
    }
    const qsizetype n = files.size();
    const double megabytes = totalBytes / 1048576.0;
    RunFolders folders;
    for (const QString &type : {QStringLiteral("POP3"), QStringLiteral("IMAP")}) {
        QElapsedTimer fill;
        fill.start();
        if (!Fill(env, user->name, files))
            return false;
        const qint64 fillMs = fill.elapsed();
        const qint64 ours = ourDownload(env, *user, type, n, folders);
        if (ours < 0 || !serverIsEmpty(env, user->name) || !Fill(env, user->name, files))
            return false;
        const qint64 theirs = runFetchmail(env, *user, type, folders.next(), n);
        if (theirs < 0 || !serverIsEmpty(env, user->name))
            return false;
        std::printf("%s download of %lld messages (%.1f MB): ours %.2f s (%.1f MB/s), fetchmail %.2f s (%.1f MB/s), "
                    "ours/fetchmail %.2f   [filling the mailbox took %.1f s]\n",
                    qPrintable(type), static_cast<long long>(n), megabytes, Seconds(ours),
                    megabytes / qMax(Seconds(ours), 0.001), Seconds(theirs), megabytes / qMax(Seconds(theirs), 0.001),
                    double(ours) / qMax<qint64>(theirs, 1), Seconds(fillMs));
        std::fflush(stdout);

        // The disk's sync time drifts between runs by more than the difference measured, so our
        // run and the floor's go in pairs, side by side, in turns of which goes first.
        // One timed download from a freshly filled mailbox, by the floor or by ours; -1 on failure.
        auto timed = [&](bool floor) -> qint64 {
            if (!Fill(env, user->name, files))
                return -1;
            const qint64 ms = floor ? runSimpleClient(env, *user, type, folders.next(), n)
                                    : ourDownload(env, *user, type, n, folders);
            return ms >= 0 && serverIsEmpty(env, user->name) ? ms : -1;
        };
        QList<double> ratios;
        QStringList pairs;
        QStringList ratioTexts;
        for (int round = 0; round < rounds; ++round) {
            qint64 ourMs = -1, floorMs = -1;
            if (round % 2 == 1) {
                floorMs = timed(true);
                ourMs = timed(false);
            } else {
                ourMs = round == 0 ? ours : timed(false);
                floorMs = timed(true);
            }
            if (ourMs < 0 || floorMs < 0)
                return false;
            ratios << double(ourMs) / qMax<qint64>(floorMs, 1);
            ratioTexts << QString::number(ratios.last(), 'f', 2);
            pairs << QStringLiteral("%1/%2 s").arg(Seconds(ourMs), 0, 'f', 2).arg(Seconds(floorMs), 0, 'f', 2);
        }
        std::printf("%s download floor, a simple client (Python %s, a file and fsync per message), %d rounds of ours "
                    "beside it: %s; ours/floor median %.2f (rounds %s)\n",
                    qPrintable(type), type == QLatin1String("IMAP") ? "imaplib" : "poplib", rounds,
                    qPrintable(pairs.join(QStringLiteral(", "))), Median(ratios),
                    qPrintable(ratioTexts.join(QLatin1Char(' '))));
        std::fflush(stdout);
    }
    return true;
}

// Copies the files into the user's HTTPMail inbox, as the service reads it.
bool fillHttpMail(const TestEnv &env, const QString &user, const QStringList &files)
{
    const QString inbox = env.httpMailDir() + QLatin1Char('/') + user + QStringLiteral("/inbox/");
    QDir(inbox).removeRecursively();
    if (!QDir().mkpath(inbox))
        return false;
    for (qsizetype i = 0; i < files.size(); ++i)
        if (!QFile::copy(files.at(i), inbox + QStringLiteral("%1.eml").arg(i, 6, 10, QLatin1Char('0'))))
            return false;
    return true;
}

bool benchHttpMail(TestEnv &env, const QStringList &allFiles)
{
    const QStringList files = allFiles.mid(0, 1000);
    qint64 totalBytes = 0;
    for (const QString &file : files)
        totalBytes += QFileInfo(file).size();
    const auto user = env.addUser(QStringLiteral("bench-httpmail"));
    if (!user) {
        std::fprintf(stderr, "%s\n", qPrintable(env.errorString()));
        return false;
    }
    for (const QString &type : {QString::fromLatin1(HttpMailServerType), QStringLiteral("POP3")}) {
        const bool web = type == QLatin1String(HttpMailServerType);
        if (!(web ? fillHttpMail(env, user->name, files) : Fill(env, user->name, files)))
            return false;
        QTemporaryDir profile;
        auto dm = openStore(profile.path());
        saveBenchAccount(*dm, profile.path(), env, *user, type);
        const WorkerRun ours = runWorker(*dm, profile.path(), false, true);
        const qsizetype stored = FolderCount(*dm, RequiredFolderKind::Inbox);
        dm.reset();
        if (!ours.errors.isEmpty() || stored != files.size()) {
            std::fprintf(stderr, "%s run stored %lld of %lld messages: %s\n", web ? "HTTPMail" : "POP3",
                         static_cast<long long>(stored), static_cast<long long>(files.size()),
                         qPrintable(ours.errors.join(QStringLiteral(" | "))));
            return false;
        }
        std::printf("%s download of %lld messages (%.1f MB): %.2f s (%.1f MB/s)\n", web ? "HTTPMail" : "POP3 beside it",
                    static_cast<long long>(files.size()), totalBytes / 1048576.0, Seconds(ours.ms),
                    totalBytes / 1048576.0 / qMax(Seconds(ours.ms), 0.001));
        std::fflush(stdout);
    }
    return true;
}

// The corpus message with one sender and one recipient, so that every client sends it in one
// SMTP transaction.
QByteArray Addressed(const QByteArray &raw)
{
    qsizetype end = raw.indexOf("\r\n\r\n");
    end = end < 0 ? raw.size() : end + 2;
    QByteArray header = raw.left(end);
    for (const QByteArray &name : {QByteArray("From"), QByteArray("To"), QByteArray("Cc"), QByteArray("Bcc"),
                                  QByteArray("X-BCC")})
        header = removeHeaderField(header, name);
    return "From: Carol <carol@example.org>\r\nTo: Bob <bob@example.org>\r\n" + header + raw.mid(end);
}

bool benchSending(TestEnv &env, const QStringList &files)
{
    const auto user = env.addUser(QStringLiteral("bench-send"));
    if (!user) {
        std::fprintf(stderr, "%s\n", qPrintable(env.errorString()));
        return false;
    }
    env.clearSmtpMessages(user->name);
    QTemporaryDir work;
    QTemporaryDir profile;
    auto dm = openStore(profile.path());
    const int accountId = saveBenchAccount(*dm, profile.path(), env, *user, QStringLiteral("SMTP"));
    const int outbox = dm->requiredFolderId(RequiredFolderKind::Outbox);
    QStringList queued;
    qint64 totalBytes = 0;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray message = Addressed(file.readAll());
        totalBytes += message.size();
        dm->StoreMessage(message, outbox, 0, accountId);
        queued.append(work.filePath(QString::number(queued.size()) + QStringLiteral(".eml")));
        if (!WriteFile(queued.last(), message))
            return false;
    }
    const qsizetype n = queued.size();
    const WorkerRun ours = runWorker(*dm, profile.path(), true, false);
    const qsizetype left = FolderCount(*dm, RequiredFolderKind::Outbox);
    dm.reset();
    const qsizetype received = env.smtpMessages(user->name).size();
    if (!ours.errors.isEmpty() || left != 0 || received != n) {
        std::fprintf(stderr, "sending pass: %lld of %lld received, %lld left queued: %s\n",
                     static_cast<long long>(received), static_cast<long long>(n), static_cast<long long>(left),
                     qPrintable(ours.errors.join(QStringLiteral(" | "))));
        return false;
    }
    env.clearSmtpMessages(user->name);

    const QString config = work.filePath(QStringLiteral("msmtprc"));
    const QByteArray rc = "account bench\nhost " + env.host().toUtf8() + "\nport "
        + QByteArray::number(env.port(QStringLiteral("smtp"))) + "\ntls off\nauth plain\nuser " + user->name.toUtf8()
        + "\npassword " + user->password.toUtf8() + "\nfrom carol@example.org\naccount default : bench\n";
    if (!WriteFile(config, rc, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : std::as_const(queued)) {
        if (!Run(QStringLiteral("msmtp"), {QStringLiteral("-C"), config, QStringLiteral("-t")}, file))
            return false;
    }
    const qint64 theirs = timer.elapsed();
    const qsizetype theirsReceived = env.smtpMessages(user->name).size();
    env.clearSmtpMessages(user->name);
    if (theirsReceived != n) {
        std::fprintf(stderr, "msmtp: %lld of %lld received\n", static_cast<long long>(theirsReceived),
                     static_cast<long long>(n));
        return false;
    }
    std::printf("SMTP sending of %lld queued messages (%.1f MB): ours %.2f s (%.1f messages/s), msmtp %.2f s "
                "(%.1f messages/s), ours/msmtp %.2f\n",
                static_cast<long long>(n), totalBytes / 1048576.0, Seconds(ours.ms), n / qMax(Seconds(ours.ms), 0.001),
                Seconds(theirs), n / qMax(Seconds(theirs), 0.001), double(ours.ms) / qMax<qint64>(theirs, 1));
    std::fflush(stdout);
    return true;
}

// A message of about `bytes` bytes: a short text and a base64 attachment of random data.
QByteArray MakeMessage(qint64 bytes, const QByteArray &subject)
{
    QByteArray message = "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: " + subject
        + "\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject.toHex() + "@example.org>\r\n"
          "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
          "Content-Type: text/plain; charset=us-ascii\r\n\r\nSee the attachment.\r\n--b1\r\n"
          "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
          "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
    const QByteArray tail = "--b1--\r\n";
    QRandomGenerator random(7);
    QByteArray chunk(57, Qt::Uninitialized);
    message.reserve(bytes + 128);
    while (message.size() + 78 + tail.size() <= bytes) {
        for (char &c : chunk)
            c = char(random.bounded(256));
        message += chunk.toBase64() + "\r\n";
    }
    return message + tail;
}

// One run in a child process over a prepared profile:
// "peakBefore peakAfter errors count ms anonymousPeak".
int childRun(const QString &folder, const QString &mode)
{
    const bool send = mode == QLatin1String("send");
    auto dm = openStore(folder);
    const qint64 before = korvo::bench::PeakKiB();
    korvo::bench::AnonymousPeak anonymous;
    const WorkerRun run = runWorker(*dm, folder, send, !send);
    const qint64 anonymousPeak = anonymous.stop();
    const qint64 after = korvo::bench::PeakKiB();
    const qsizetype count = FolderCount(*dm, send ? RequiredFolderKind::SentItems : RequiredFolderKind::Inbox);
    for (const QString &error : run.errors)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    std::printf("%lld %lld %lld %lld %lld %lld\n", static_cast<long long>(before), static_cast<long long>(after),
                static_cast<long long>(run.errors.size()), static_cast<long long>(count),
                static_cast<long long>(run.ms), static_cast<long long>(anonymousPeak));
    return 0;
}

bool benchMemory(TestEnv &env, int bigMb)
{
    const auto user = env.addUser(QStringLiteral("bench-memory"));
    if (!user) {
        std::fprintf(stderr, "%s\n", qPrintable(env.errorString()));
        return false;
    }
    env.clearSmtpMessages(user->name);
    for (const QString &type : {QStringLiteral("POP3"), QStringLiteral("IMAP"), QStringLiteral("SMTP")}) {
        QStringList figures;
        for (const qint64 bytes : {MinSize, qint64(bigMb) << 20}) {
            const QByteArray message = MakeMessage(bytes, "memory " + QByteArray::number(bytes));
            QTemporaryDir profile;
            auto dm = openStore(profile.path());
            const int accountId = saveBenchAccount(*dm, profile.path(), env, *user, type);
            const bool send = type == QLatin1String("SMTP");
            if (send)
                dm->StoreMessage(message, dm->requiredFolderId(RequiredFolderKind::Outbox), 0, accountId);
            dm.reset();
            if (!send) {
                const QString file = profile.filePath(QStringLiteral("message.eml"));
                if (!WriteFile(file, message) || !Fill(env, user->name, {file}))
                    return false;
                QFile::remove(file);
            }
            QByteArray out;
            if (!Run(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--child"), profile.path(), send ? QStringLiteral("send") : QStringLiteral("receive")},
                     {}, &out))
                return false;
            const QList<QByteArray> values = out.trimmed().split(' ');
            if (values.size() != 6 || values.at(2) != "0" || values.at(3) != "1") {
                std::fprintf(stderr, "%s run of one %lld-byte message went wrong (peaks, errors, stored, ms): %s\n",
                             qPrintable(type), static_cast<long long>(bytes), out.trimmed().constData());
                return false;
            }
            const double before = values.at(0).toLongLong() / 1024.0;
            const double after = values.at(1).toLongLong() / 1024.0;
            const double anonymous = values.at(5).toLongLong() / 1024.0;
            figures << QStringLiteral("%1: peak %2 MB, of it held by the process %3 MB (%4 MB before the run, %5 s)")
                           .arg(bytes >= (1 << 20) ? QStringLiteral("%1 MB message").arg(bytes >> 20)
                                                   : QStringLiteral("%1 KB message").arg(bytes >> 10))
                           .arg(after, 0, 'f', 1)
                           .arg(anonymous, 0, 'f', 1)
                           .arg(before, 0, 'f', 1)
                           .arg(values.at(4).toLongLong() / 1000.0, 0, 'f', 2);
        }
        std::printf("%s memory  %s\n", qPrintable(type == QLatin1String("SMTP") ? QStringLiteral("SMTP send")
                                                                                 : type + QStringLiteral(" download")),
                    qPrintable(figures.join(QStringLiteral("; "))));
        std::fflush(stdout);
    }
    env.clearSmtpMessages(user->name);
    return true;
}

bool parseArguments(const QStringList &args, Arguments &parsed)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &name = args.at(i);
        if (i + 1 >= args.size())
            return false;
        const QString value = args.at(++i);
        bool ok = true;
        if (name == QLatin1String("--corpus"))
            parsed.corpus = value;
        else if (name == QLatin1String("--count"))
            parsed.count = value.toInt(&ok);
        else if (name == QLatin1String("--sends"))
            parsed.sends = value.toInt(&ok);
        else if (name == QLatin1String("--big-mb"))
            parsed.bigMb = value.toInt(&ok);
        else if (name == QLatin1String("--rounds"))
            parsed.rounds = value.toInt(&ok);
        else if (name == QLatin1String("--port-base"))
            parsed.portBase = quint16(value.toUInt(&ok));
        else
            return false;
        if (!ok)
            return false;
    }
    return parsed.rounds >= 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--child"))
        return childRun(args.at(2), args.at(3));
    Arguments parsed;
    if (!parseArguments(args, parsed)) {
        std::fprintf(stderr, "usage: bench_transport [--corpus FOLDER] [--count N] [--sends N] [--big-mb N] "
                             "[--rounds N] [--port-base N]\n");
        return 2;
    }

    QTemporaryDir ownCorpus;
    if (parsed.corpus.isEmpty()) {
        // Nearly every corpus message is of 1 KB to 1 MB; a tenth more leaves room for the rest.
        parsed.corpus = ownCorpus.filePath(QStringLiteral("corpus"));
        std::fprintf(stderr, "writing a corpus with make-corpus...\n");
        if (!Run(QLatin1String(CorpusScript), {QStringLiteral("--count"), QString::number(parsed.count * 11 / 10 + 100),
                                               QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--out"),
                                               parsed.corpus, QStringLiteral("--format"), QStringLiteral("eml")}))
            return 1;
    }
    qint64 totalBytes = 0, smallest = 0, largest = 0;
    const QStringList files = pickMessages(parsed.corpus, parsed.count, totalBytes, smallest, largest);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no message of 1 KB to 1 MB in %s\n", qPrintable(parsed.corpus));
        return 1;
    }
    std::printf("message set: %lld corpus messages of 1 KB to 1 MB in corpus order, %.1f KB to %.1f KB, %.1f MB in all\n",
                static_cast<long long>(files.size()), smallest / 1024.0, largest / 1024.0, totalBytes / 1048576.0);
    std::fflush(stdout);

    const QString runDir = QCoreApplication::applicationDirPath() + QStringLiteral("/run");
    qputenv("KORVO_TESTENV_DIR", runDir.toLocal8Bit());
    Servers servers(runDir, parsed.portBase);
    if (!servers.start())
        return 1;
    TestEnv env;
    if (!env.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(env.errorString()));
        return 1;
    }
    bool ok = benchDownloads(env, files, totalBytes, parsed.rounds);
    ok = ok && benchHttpMail(env, files);
    ok = ok && benchSending(env, files.mid(0, parsed.sends));
    ok = ok && benchMemory(env, parsed.bigMb);
    return ok ? 0 : 1;
}
