/*
 * Brings mail from message files, mbox files, Maildirs and Outlook Express folder files into one
 * folder of the store. importMail checks the source, opens the destination, and lets the routine
 * for that kind feed messages to an ImportRun, which passes them to an ImportBatcher to be stored
 * in batches. Trouble with the source or destination as a whole goes into the result's error;
 * trouble with a single message only adds to skipped and problems. A run must be opened before
 * anything is added, and ended with finish, which stores the last, partly filled batch.
 */
#include "import/ImportMail.h"

#include "import/MaildirReader.h"
#include "import/MboxReader.h"
#include "import/OEFolderReader.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/FolderPath.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A batch is stored in one transaction; its bounds keep memory flat and progress frequent.
constexpr int BatchMessages = 500;
// 16 MiB. The sum is tested after a message is added, so a batch may pass this by the size of its
// last message.
constexpr qint64 BatchBytes = 16 << 20;
// 1 GiB, for files that hold a single message; mailbox files are not held to it.
constexpr qint64 MaxMessageFileSize = qint64(1) << 30;

const QString InvalidDestination = QStringLiteral("Invalid destination folder");

// Collects messages for one folder and stores them a batch at a time. When a batch cannot
// be stored, its messages are tried one by one, so one bad message costs only itself.
class ImportBatcher
{
public:
    ImportBatcher(TDM1 &dm, int folderId, ImportResult &result, std::function<void()> report)
        : m_dm(dm), m_folderId(folderId), m_result(result), m_report(std::move(report))
    {
    }

    void add(QByteArray raw, int status)
    {
        // The size has to be read before the bytes are moved away on the next line.
        m_bytes += raw.size();
        m_pending.append({std::move(raw), status});
        if (m_pending.size() >= BatchMessages || m_bytes >= BatchBytes)
            flush();
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        try {
            m_result.imported += int(m_dm.storeMessages(m_pending, m_folderId, StoreSchema::NoAccount).size());
        } catch (const KorvoError &) {
            // The failed transaction stored nothing, so trying each message again makes no
            // duplicates. In a batch of 500 with one bad message, 499 are imported and one is
            // skipped with its own problem text.
            for (const NewMessage &message : std::as_const(m_pending)) {
                try {
                    m_result.imported += int(m_dm.storeMessages({message}, m_folderId, StoreSchema::NoAccount).size());
                } catch (const KorvoError &e) {
                    ++m_result.skipped;
                    m_result.problems << e.message();
                }
            }
        }
        m_pending.clear();
        m_bytes = 0;
        // Comes after the counters are updated, so progress includes this batch. A flush with
        // nothing pending returns early and reports nothing.
        if (m_report)
            m_report();
    }

private:
    TDM1 &m_dm;
    int m_folderId;
    ImportResult &m_result;
    std::function<void()> m_report;
    QList<NewMessage> m_pending;
    qint64 m_bytes = 0;
};

// One run: the destination folder, the batcher, progress and cancel.
class ImportRun
{
public:
    // The callback is kept by reference and must outlive the run. A null `cancel` means the run
    // can not be cancelled.
    ImportRun(TDM1 &dm, const ImportProgressCallback &progress, const std::atomic<bool> *cancel)
        : m_dm(dm), m_progress(progress), m_cancel(cancel)
    {
    }

    ImportResult &result() { return m_result; }
    bool cancelled()
    {
        // Once seen, the cancel sticks, even if the flag is reset later. It is noticed only when a
        // reading loop asks, so messages already added are kept.
        if (m_cancel && m_cancel->load())
            m_result.cancelled = true;
        return m_result.cancelled;
    }
    // Only notes the numbers; the callback hears of them at the next flush or at finish. The unit
    // depends on the source: files, bytes of a mailbox, or messages with total 0 for an Outlook
    // Express folder.
    void setProgress(qint64 done, qint64 total)
    {
        m_done = done;
        m_total = total;
    }

    // Opens (creating when needed) the destination; false with the error set when it is not
    // a folder mail may be put in.
    bool open(const QString &folderName)
    {
        const QString path = destinationFolderPath(folderName);
        // Refused before EnsureFolder, so that a bad name creates nothing.
        if (path.isEmpty() || isRefused(path)) {
            m_result.error = InvalidDestination;
            return false;
        }
        try {
            m_folderId = m_dm.EnsureFolder(path);
        } catch (const KorvoError &e) {
            m_result.error = e.message();
            return false;
        }
        m_result.folders << path;
        // The batcher exists only after a successful open, and add relies on it. The callback
        // captures this run, so a run must stay in place and is passed by reference.
        m_batcher.emplace(m_dm, m_folderId, m_result, [this] { report(); });
        return true;
    }

    void add(QByteArray raw, int status) { m_batcher->add(std::move(raw), status); }
    void skip(const QString &problem)
    {
        ++m_result.skipped;
        m_result.problems << problem;
    }
    ImportResult finish()
    {
        // Also runs after a cancel, so messages read up to then are stored. The report that
        // follows covers runs with nothing left to flush: skipped messages move progress on
        // without a batch.
        if (m_batcher)
            m_batcher->flush();
        report();
        return m_result;
    }

private:
    bool isRefused(const QString &path) const
    {
        for (RequiredFolderKind kind : {RequiredFolderKind::Outbox, RequiredFolderKind::SearchResult}) {
            // A required folder that can not be found refuses nothing.
            const std::optional<TMailFolderData> folder = m_dm.folderById(m_dm.requiredFolderId(kind));
            if (folder && sameFolderPath(folder->Path, path))
                return true;
        }
        return false;
    }

    void report()
    {
        if (m_progress)
            m_progress({m_done, m_total, m_result.imported});
    }

    TDM1 &m_dm;
    const ImportProgressCallback &m_progress;
    const std::atomic<bool> *m_cancel;
    ImportResult m_result;
    int m_folderId = -1;
    std::optional<ImportBatcher> m_batcher;
    qint64 m_done = 0;
    qint64 m_total = 0;
};

QString destinationFor(ImportKind kind, const QString &path, const QString &folderName)
{
    // A blank name falls back to one made from the source. That may be empty too, and open then
    // reports an invalid destination.
    return folderName.trimmed().isEmpty() ? sourceFolderName(kind, path) : folderName.trimmed();
}

// Reads a whole message file; empty with the problem set when it cannot be one.
QByteArray readMessageFile(const QString &file, QString *problem)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("Can not open %1").arg(file);
        return {};
    }
    // Tested before reading, so an oversized file is never loaded into memory.
    if (f.size() > MaxMessageFileSize) {
        *problem = QStringLiteral("%1 is too large for a message").arg(file);
        return {};
    }
    QByteArray raw = f.readAll();
    if (isOutlookMessageFile(raw)) {
        *problem = QStringLiteral("%1 is an Outlook message file (.msg); it can not be imported").arg(file);
        return {};
    }
    // An empty file takes the same way out as a failure, empty bytes with the problem set, so
    // importFiles needs to test only for emptiness.
    if (raw.isEmpty())
        *problem = QStringLiteral("%1 is empty").arg(file);
    return raw;
}

void importFiles(ImportRun &run, const QList<MaildirEntry> &files)
{
    qint64 done = 0;
    for (const MaildirEntry &entry : files) {
        if (run.cancelled())
            break;
        // Counted before reading, so files that are skipped move the progress on as well.
        run.setProgress(++done, files.size());
        QString problem;
        QByteArray raw = readMessageFile(entry.path, &problem);
        if (raw.isEmpty())
            run.skip(problem);
        else
            run.add(std::move(raw), entry.status);
    }
}

MboxKind mboxKindOf(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Mboxo:
        return MboxKind::Mboxo;
    case ImportKind::Mboxrd:
        return MboxKind::Mboxrd;
    case ImportKind::Mboxcl2:
        return MboxKind::Mboxcl2;
    // Plain mbox names no variant, so the reader is left to detect it.
    default:
        return MboxKind::Detect;
    }
}

void importMailbox(ImportRun &run, const QString &path, ImportKind kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        run.result().error = QStringLiteral("Can not open %1").arg(path);
        return;
    }
    MboxReader reader(file, mboxKindOf(kind));
    if (!reader.isMailbox()) {
        run.result().error = QStringLiteral("%1 is not a mailbox file").arg(path);
        return;
    }
    const qint64 size = file.size();
    QByteArray message;
    bool tooLarge = false;
    int number = 0;
    // Cancel is asked first, so no further message is read once it is set.
    while (!run.cancelled() && reader.next(&message, &tooLarge)) {
        // Counts every message the reader returns, also the too large and the empty ones, so the
        // number in a problem text is the message's place in the file. Empty messages are passed
        // over without counting as skipped.
        ++number;
        run.setProgress(reader.position(), size);
        if (tooLarge)
            run.skip(QStringLiteral("Message %1 of %2 is too large").arg(number).arg(path));
        else if (!message.isEmpty())
            run.add(std::move(message), 0);
        // The bytes may have been moved into the batch; a fresh array gives the reader a defined,
        // empty buffer for the next message.
        message = QByteArray();
    }
}

void importFolderFile(ImportRun &run, const QString &path)
{
    int messages = 0;
    // Called for the messages while Open runs, so the import is over when Open returns. The number
    // of messages is not known beforehand, hence the total of 0.
    TOEImporter reader([&run, &messages](const QByteArray &message, bool) {
        if (run.cancelled())
            return false;
        run.setProgress(++messages, 0);
        run.add(message, 0);
        return true;
    });
    if (!reader.Open(path)) {
        run.result().error = QStringLiteral("%1 is not an Outlook Express folder file").arg(path);
        return;
    }
    if (reader.errorCount() > 0) {
        // Damaged messages never reach the callback's count here; three of them add 3 to skipped
        // but only one line to problems.
        run.result().skipped += reader.errorCount();
        run.result().problems << QStringLiteral("%1: %2 damaged messages").arg(path).arg(reader.errorCount());
    }
}

// Returns an empty string when the source looks right. Raw is not examined, because importFiles
// reports each unreadable file by itself.
QString sourceProblem(ImportKind kind, const QString &path)
{
    switch (kind) {
    case ImportKind::Raw:
        return {};
    case ImportKind::Maildir:
        return Maildir::isMaildir(path) ? QString() : QStringLiteral("%1 is not a Maildir").arg(path);
    case ImportKind::Dbx: {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("Can not open %1").arg(path);
        // The header alone decides, so 16 bytes are enough and the folder is not read through.
        return TOEImporter::hasFolderFileHeader(file.read(16))
            ? QString() : QStringLiteral("%1 is not an Outlook Express folder file").arg(path);
    }
    default: {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("Can not open %1").arg(path);
        MboxReader reader(file);
        return reader.isMailbox() ? QString() : QStringLiteral("%1 is not a mailbox file").arg(path);
    }
    }
}

} // namespace

std::optional<ImportKind> importKindFromName(const QString &name)
{
    // Goes through importKindName, so the names stand in one place and "MBOX" finds Mbox. A new
    // kind must be added to this list as well, or its name is not recognised.
    for (ImportKind kind : {ImportKind::Raw, ImportKind::Mbox, ImportKind::Mboxo, ImportKind::Mboxrd, ImportKind::Mboxcl2,
                            ImportKind::Maildir, ImportKind::Dbx}) {
        if (name.compare(importKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

QString importKindName(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Raw:
        return QStringLiteral("raw");
    case ImportKind::Mbox:
        return QStringLiteral("mbox");
    case ImportKind::Mboxo:
        return QStringLiteral("mboxo");
    case ImportKind::Mboxrd:
        return QStringLiteral("mboxrd");
    case ImportKind::Mboxcl2:
        return QStringLiteral("mboxcl2");
    case ImportKind::Maildir:
        return QStringLiteral("maildir");
    case ImportKind::Dbx:
        return QStringLiteral("dbx");
    }
    return {};
}

QString destinationFolderPath(const QString &folderName)
{
    QString name = folderName.trimmed();
    // Trailing backslashes are cut and exactly one is put back: "Lists\Debian" and
    // "Lists\Debian\\" both give "Lists\Debian\". A name of backslashes alone becomes empty and is
    // refused.
    while (name.endsWith(u'\\'))
        name.chop(1);
    const QString path = name + u'\\';
    return !name.isEmpty() && isValidFolderPath(path) ? path : QString();
}

QString sourceFolderName(ImportKind kind, const QString &path)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    // A path ending in a slash has no file name; QDir still gives its last folder.
    if (name.isEmpty())
        name = QDir(path).dirName();
    if (kind == ImportKind::Maildir) {
        if (!name.startsWith(u'.'))
            return name == QLatin1String("Maildir") ? QStringLiteral("Inbox") : (isValidFolderName(name) ? name : QString());
        // A Maildir++ sub folder: ".Lists.Debian" is Lists\Debian.
        const QStringList levels = name.mid(1).split(u'.');
        // One invalid level rejects the whole name; no shortened path is offered.
        for (const QString &level : levels)
            if (!isValidFolderName(level))
                return {};
        return levels.join(u'\\');
    }
    // Keeps what stands before the first dot: "Work.2020.mbox" gives "Work". A name that starts
    // with a dot gives an empty part.
    name = name.section(u'.', 0, 0);
    return isValidFolderName(name) ? name : QString();
}

bool isOutlookMessageFile(const QByteArray &head)
{
    // Compares only the first eight bytes, so the start of a file will do as well as all of it;
    // shorter data gives false.
    return head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

ImportResult importMessageFiles(TDM1 &dm, const QStringList &files, const QString &folderName,
                                const ImportProgressCallback &progress, const std::atomic<bool> *cancel)
{
    // There is no single source to name a folder after, so a blank folder name ends in the invalid
    // destination error. Files that can not be read are skipped one by one, with status 0 for the
    // rest.
    ImportRun run(dm, progress, cancel);
    if (!run.open(folderName))
        return run.result();
    QList<MaildirEntry> entries;
    for (const QString &file : files)
        entries.append({file, 0});
    importFiles(run, entries);
    return run.finish();
}

ImportResult importMail(TDM1 &dm, ImportKind kind, const QString &path, const QString &folderName,
                        const ImportProgressCallback &progress, const std::atomic<bool> *cancel)
{
    ImportRun run(dm, progress, cancel);
    const QFileInfo source(path);
    if (!source.exists()) {
        run.result().error = QStringLiteral("Can not open %1").arg(path);
        // Nothing has been added yet, so the result is returned without finish, and the progress
        // callback is not called.
        return run.result();
    }
    // The source is looked at before the destination is made, so that a wrong file leaves
    // no empty folder behind.
    const QString wrongSource = sourceProblem(kind, path);
    if (!wrongSource.isEmpty()) {
        run.result().error = wrongSource;
        return run.result();
    }
    if (!run.open(destinationFor(kind, path, folderName)))
        return run.result();
    switch (kind) {
    case ImportKind::Raw:
        if (source.isDir()) {
            QList<MaildirEntry> entries;
            const QDir dir(path);
            // Takes the files of this folder only, not those in sub folders, and sorts them by
            // name so that the import order is steady.
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                entries.append({dir.filePath(name), 0});
            importFiles(run, entries);
        } else {
            importFiles(run, {{path, 0}});
        }
        break;
    case ImportKind::Mbox:
    case ImportKind::Mboxo:
    case ImportKind::Mboxrd:
    case ImportKind::Mboxcl2:
        importMailbox(run, path, kind);
        break;
    case ImportKind::Maildir:
        // Maildir entries bring their own status along; the other kinds are stored with 0.
        importFiles(run, Maildir::Messages(path));
        break;
    case ImportKind::Dbx:
        importFolderFile(run, path);
        break;
    }
    return run.finish();
}

int folderFileMessageCount(const QString &path)
{
    int messages = 0;
    // Reads the folder with a callback that only counts, so nothing is stored. 0 stands for a
    // folder without readable messages, -1 for a file that could not be opened as one.
    TOEImporter counter([&messages](const QByteArray &, bool) {
        ++messages;
        return true;
    });
    return counter.Open(path) ? messages : -1;
}
