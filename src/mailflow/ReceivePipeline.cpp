#include "mailflow/ReceivePipeline.h"

#include "mailflow/ArrivalFiling.h"
#include "mailflow/MessageSummary.h"
#include "mailflow/TransferHooks.h"
#include "mailflow/TransferStatus.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "transport/MailConnection.h"
#include "transport/TransferHandOff.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <limits>
#include <optional>

#include <unistd.h>

namespace {

// A header is small; what a hostile server sends beyond this is read and dropped.
constexpr qint64 MaxHeaderBytes = 1024 * 1024;

QString displayAddress(const QString &name, const QString &address)
{
    if (name.isEmpty())
        return address;
    return address.isEmpty() ? name : name + QStringLiteral(" <") + address + QLatin1Char('>');
}

// Sizes come from the server: a sum of them never overflows, it stops at the largest value.
qint64 addSize(qint64 total, qint64 size)
{
    size = qMax<qint64>(size, 0);
    return size > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + size;
}

} // namespace

ReceivePipeline::ReceivePipeline(TDM1 &dm, TransferHooks &hooks, TransferHandOff &handOff, ReceiveReporter &reporter,
                                 const std::atomic<bool> &abort, std::function<bool()> interrupted, Setup setup)
    : m_dm(dm),
      m_hooks(hooks),
      m_handOff(handOff),
      m_reporter(reporter),
      m_abort(abort),
      m_interrupted(std::move(interrupted)),
      m_setup(std::move(setup))
{
}

void ReceivePipeline::reportFailure(RemoteMailbox &mailbox)
{
    if (!mailbox.failureText().isEmpty())
        m_reporter.postError(mailbox.failureText());
    m_reporter.postError(mailbox.errorText());
}

void ReceivePipeline::run(RemoteMailbox &mailbox, bool opened)
{
    m_handOff.headerList().clear();
    if (!opened) {
        reportFailure(mailbox);
        return;
    }
    if (!mailbox.list(m_remote)) {
        m_reporter.postError(mailbox.errorText());
        mailbox.abandon();
        return;
    }
    if (!headerPass(mailbox)) {
        mailbox.abandon();
        return;
    }
    matchStoredCopies();
    keepAmbiguousMessages();
    CheckHeaders();
    if (!decisionStep()) {
        mailbox.commit();
        return;
    }

    QList<const THeaderData *> deleted;
    if (m_messageCount > 0) {
        // Only a question to the user may have kept the session waiting for any time.
        if (!mailbox.resume(m_setup.previewBeforeDownload || m_setup.previewOnServer)) {
            reportFailure(mailbox);
            return;
        }
        if (!downloadPass(mailbox))
            return;
        if (!mailbox.resume(false)) {
            reportFailure(mailbox);
            return;
        }
        deleted = deletePass(mailbox);
    }
    m_reporter.post(TransferStatus::Disconnecting);
    if (mailbox.commit())
        forgetDeletedCopies(deleted);
    else if (m_messageCount > 0)
        m_reporter.postError(mailbox.errorText());
}

bool ReceivePipeline::headerPass(RemoteMailbox &mailbox)
{
    m_messageCount = int(m_remote.size());
    m_totalBytes = 0;
    for (const RemoteMessage &message : std::as_const(m_remote))
        m_totalBytes = addSize(m_totalBytes, message.size);
    m_reporter.post(TransferStatus::BytesExpected, m_totalBytes);
    m_reporter.post(TransferStatus::HeaderCount, m_messageCount);
    const bool whole = mailbox.fetchHeaders(m_remote, MaxHeaderBytes, [&](qsizetype i, const QByteArray *header) {
        m_reporter.post(TransferStatus::ReceivingHeader, transferCountOf(m_messageCount, int(i + 1)));
        // A header the server refused is kept on the server, untouched.
        if (!header)
            m_reporter.postError(mailbox.errorText());
        addHeader(header ? *header : QByteArray(), m_remote.at(i), int(i));
    });
    // A session that went ends the pass: nothing that follows can be trusted to it.
    if (!whole && !aborted())
        m_reporter.postError(mailbox.errorText());
    if (aborted()) {
        m_reporter.post(TransferStatus::Aborted);
        return false;
    }
    return whole;
}

void ReceivePipeline::addHeader(const QByteArray &header, const RemoteMessage &message, int index)
{
    THeaderData entry;
    entry.HeaderText = header;
    entry.Size = message.size;
    entry.Action = m_setup.previewOnServer ? TTransferAction::taKeep : TTransferAction::taDownloadDelete;
    entry.RemoteIndex = index;
    entry.ServerKey = message.serverKey;
    m_handOff.headerList().append(entry);
}

void ReceivePipeline::matchStoredCopies()
{
    QSet<QByteArray> remembered = m_dm.storedServerCopies(m_setup.accountId);
    if (remembered.isEmpty())
        return;
    for (THeaderData &entry : m_handOff.headerList()) {
        if (entry.ServerKey.isEmpty() || !remembered.remove(entry.ServerKey) || m_setup.previewOnServer)
            continue;
        entry.StoredBefore = true;
        entry.Stored = true;
        entry.Action = TTransferAction::taDelete;
    }
    // What the server no longer lists is gone from it.
    m_dm.forgetServerCopies(m_setup.accountId, remembered.values());
}

void ReceivePipeline::keepAmbiguousMessages()
{
    // Two messages under one lasting name cannot be told apart across sessions: fetching or
    // deleting by that name could store one twice and delete the other unseen. Both stay.
    QHash<QByteArray, int> seen;
    THeaderList &headers = m_handOff.headerList();
    for (const THeaderData &entry : std::as_const(headers))
        if (!entry.ServerKey.isEmpty())
            ++seen[entry.ServerKey];
    bool reported = false;
    for (THeaderData &entry : headers) {
        if (entry.ServerKey.isEmpty() || seen.value(entry.ServerKey) < 2)
            continue;
        entry.Action = TTransferAction::taKeep;
        entry.StoredBefore = false;
        entry.Stored = false;
        if (!reported)
            m_reporter.postError(QStringLiteral("The server lists several messages under one id; they were left on it"));
        reported = true;
    }
}

void ReceivePipeline::CheckHeaders()
{
    for (THeaderData &entry : m_handOff.headerList()) {
        // A header that could not be fetched is kept on the server, untouched.
        if (entry.HeaderText.isEmpty()) {
            entry.Action = TTransferAction::taKeep;
            continue;
        }
        std::optional<MessageSummary> header;
        try {
            header.emplace(MessageSummary::ofHeader(entry.HeaderText, entry.Size));
        } catch (const std::exception &) {
            entry.FromText = entry.ToText = entry.SubjectText = QStringLiteral("MIME Error");
            continue;
        }
        const ParsedMessage &parsed = header->parsed();
        entry.FromText = displayAddress(parsed.fromName, parsed.fromAddress);
        QStringList to;
        for (const NameAndAddress &address : parsed.to)
            to << address.address;
        entry.ToText = to.join(QLatin1Char('\n'));
        entry.SubjectText = parsed.subject.trimmed();
        entry.Date = parsed.date;
        entry.SenderIPs = header->senderAddresses();
        if (m_setup.previewOnServer || entry.StoredBefore || entry.Action == TTransferAction::taKeep)
            continue;
        const RuleHeaderResult rule = m_hooks.afterReceiveHeaderRule(*header);
        if (rule.flag)
            entry.StatusFlags |= MailStatus::Flag;
        entry.RuleAccepted = rule.download;
        // The preview the setting asks for shows which filters fired.
        if (!entry.RuleAccepted
            && m_hooks.CheckWithJunksift(*header, m_setup.previewBeforeDownload ? &entry.SpamHits : nullptr)) {
            entry.Action = spamHeaderAction(m_setup.spamAction, entry.Action);
            entry.StatusFlags |= MailStatus::Spam;
        }
    }
}

void ReceivePipeline::CheckBlacklists()
{
    THeaderList &headers = m_handOff.headerList();
    QStringList senderLists;
    for (const THeaderData &entry : std::as_const(headers)) {
        const bool checked = !entry.RuleAccepted && !entry.StoredBefore && !entry.HeaderText.isEmpty()
                          && entry.Action != TTransferAction::taKeep;
        senderLists << (checked ? entry.SenderIPs : QString());
    }
    const QHash<int, int> listed = m_hooks.CheckBlacklists(senderLists, [this] { return aborted() || m_interrupted(); });
    for (auto hit = listed.cbegin(); hit != listed.cend(); ++hit) {
        THeaderData &entry = headers[hit.key()];
        entry.Action = spamHeaderAction(m_setup.spamAction, entry.Action);
        entry.StatusFlags |= MailStatus::Blacklist;
        entry.BlacklistId = hit.value();
    }
}

bool ReceivePipeline::decisionStep()
{
    if (m_messageCount == 0)
        return true;
    if (m_setup.previewBeforeDownload || m_setup.previewOnServer) {
        // A preview because of the setting shows the blacklist verdicts too, with their
        // actions set, before the user decides; the explicit preview checks nothing.
        if (m_setup.previewBeforeDownload) {
            m_reporter.post(TransferStatus::BlacklistCheck);
            CheckBlacklists();
        }
        m_reporter.post(m_setup.previewBeforeDownload ? TransferStatus::PreviewWithSpamCheck
                                                      : TransferStatus::PreviewWithoutSpamCheck);
        // Without an answer nothing is fetched or deleted.
        return m_handOff.askPreview(m_setup.previewBeforeDownload);
    }
    m_reporter.post(TransferStatus::BlacklistCheck);
    CheckBlacklists();
    return true;
}

void ReceivePipeline::countDownloads()
{
    m_messageCount = 0;
    m_totalBytes = 0;
    for (const THeaderData &entry : std::as_const(m_handOff.headerList())) {
        if (actionDownloads(entry.Action)) {
            ++m_messageCount;
            m_totalBytes = addSize(m_totalBytes, entry.Size);
        }
    }
    m_reporter.post(TransferStatus::BytesExpected, m_totalBytes);
    m_bytesReceived = 0;
}

bool ReceivePipeline::downloadPass(RemoteMailbox &mailbox)
{
    m_reporter.post(TransferStatus::ReceivingMail, 0);
    countDownloads();
    if (m_messageCount > 0)
        m_reporter.post(TransferStatus::HeaderCount, m_messageCount);
    mailbox.connection().setReadHook([this](qint64 bytes) {
        m_bytesReceived += bytes;
        m_reporter.post(TransferStatus::BytesReceived, m_bytesReceived);
    });
    QList<THeaderData *> wanted;
    for (THeaderData &entry : m_handOff.headerList())
        if (actionDownloads(entry.Action))
            wanted << &entry;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        THeaderData &entry = *wanted.at(i);
        const int n = int(i) + 1;
        m_reporter.post(TransferStatus::ReceivingMail, transferCountOf(m_messageCount, n));
        m_reporter.post(TransferStatus::MailSize, entry.Size, entry.FromText + QLatin1Char('\n') + entry.SubjectText);
        const bool goOn = download(mailbox, entry, wanted.value(i + 1));
        if (aborted()) {
            m_reporter.post(TransferStatus::Aborted);
            mailbox.abandon();
            return false;
        }
        // What was stored so far is still deleted, on a new session if this one went.
        if (!goOn || !mailbox.isOpen())
            break;
    }
    mailbox.connection().setReadHook({});
    return true;
}

bool ReceivePipeline::download(RemoteMailbox &mailbox, THeaderData &entry, const THeaderData *next)
{
    QFile file(m_setup.tempFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_reporter.postError(QStringLiteral("Can not find temporary mail file"));
        return false;
    }
    file.write("Received: KorvoMailAccount " + m_setup.accountName.toUtf8() + "\r\n");
    if (mailbox.fetchMessage(m_remote.at(entry.RemoteIndex), &file, !actionDeletes(entry.Action))) {
        // The server may send the next message while this one goes to disk.
        if (next)
            mailbox.fetchAhead(m_remote.at(next->RemoteIndex), !actionDeletes(next->Action));
        StoreDownloadedMail(file, entry);
    }
    else if (!aborted())
        m_reporter.postError(mailbox.errorText());
    if (file.isOpen())
        file.close();
    QFile::remove(m_setup.tempFilePath);
    return true;
}

void ReceivePipeline::StoreDownloadedMail(QFile &file, THeaderData &entry)
{
    // The message must be on disk before anything lets the server forget it.
    const bool flushed = file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!flushed || !QFileInfo::exists(m_setup.tempFilePath)) {
        m_reporter.postError(QStringLiteral("Can not find temporary mail file"));
        return;
    }
    try {
        const int folderId = m_dm.requiredFolderId(entry.Action == TTransferAction::taDownloadQuarantine ? RequiredFolderKind::Quarantine
                                                                                         : RequiredFolderKind::Inbox);
        const ServerCopy copy{m_setup.accountId, entry.ServerKey};
        const bool remember = !entry.ServerKey.isEmpty() && actionDeletes(entry.Action);
        fileDownloadedMessage(m_dm, m_hooks, m_setup.tempFilePath, folderId, entry.StatusFlags | MailStatus::Unread,
                              remember ? &copy : nullptr);
    } catch (const KorvoError &e) {
        m_reporter.postError(e.message());
        return;
    }
    entry.Stored = true;
    if (entry.Action == TTransferAction::taDownloadDelete || entry.Action == TTransferAction::taDownloadKeep)
        ++m_newMailCount;
}

QList<const THeaderData *> ReceivePipeline::deletePass(RemoteMailbox &mailbox)
{
    QList<const THeaderData *> doomed;
    for (const THeaderData &entry : std::as_const(m_handOff.headerList()))
        if (actionDeletes(entry.Action) && (!actionDownloads(entry.Action) || entry.Stored))
            doomed.append(&entry);
    std::reverse(doomed.begin(), doomed.end());
    QList<RemoteMessage> messages;
    for (const THeaderData *entry : std::as_const(doomed))
        messages << m_remote.at(entry->RemoteIndex);
    QList<const THeaderData *> deleted;
    mailbox.markDeleted(messages, [&](qsizetype index, bool marked) {
        m_reporter.post(TransferStatus::DeletingMail, transferCountOf(int(doomed.size()), int(index) + 1));
        if (marked)
            deleted << doomed.at(index);
        else
            m_reporter.postError(mailbox.errorText());
    });
    return deleted;
}

void ReceivePipeline::forgetDeletedCopies(const QList<const THeaderData *> &deleted)
{
    QList<QByteArray> keys;
    for (const THeaderData *entry : deleted)
        if (!entry->ServerKey.isEmpty())
            keys << entry->ServerKey;
    try {
        m_dm.forgetServerCopies(m_setup.accountId, keys);
    } catch (const KorvoError &) {
        // Harmless: the next run sees the copies gone from the server and forgets them then.
    }
}
