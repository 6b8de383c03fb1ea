#include "transport/SendReceiveMail.h"

#include "shell/KorvoError.h"
#include "spam/SpamCheck.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/StoreFiles.h"
#include "transport/ImapClient.h"
#include "transport/OutgoingMessage.h"
#include "transport/PasswordProtector.h"
#include "transport/Pop3Client.h"
#include "transport/SmtpClient.h"
#include "transport/TransferHandOff.h"
#include "transport/TransferHooks.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// A header is small; what a hostile server sends beyond this is read and dropped.
constexpr qint64 MaxHeaderBytes = 1024 * 1024;
// Progress codes come at most this often (the last of a series always comes).
constexpr int ProgressIntervalMs = 250;
const char TemporaryFileName[] = "Mail.~tmp";

QString displayAddress(const QString &name, const QString &address)
{
    if (name.isEmpty())
        return address;
    return address.isEmpty() ? name : name + QStringLiteral(" <") + address + QLatin1Char('>');
}

QByteArray imapServerKey(const QString &mailbox, quint32 uidValidity, quint32 uid)
{
    return mailbox.toUtf8() + '\n' + QByteArray::number(uidValidity) + ':' + QByteArray::number(uid);
}

bool isCountedProgress(int code)
{
    return code == TransferStatus::ReceivingHeader || code == TransferStatus::DeletingMail
        || code == TransferStatus::BytesReceived;
}

} // namespace

TSendReceiveMail::TSendReceiveMail(TDM1 &dm, Options options, std::shared_ptr<TransferHandOff> handOff,
                                   std::shared_ptr<TTransferHooks> hooks, QObject *parent)
    : QThread(parent),
      m_dm(dm),
      m_options(std::move(options)),
      m_handOff(handOff ? std::move(handOff) : std::make_shared<TransferHandOff>()),
      m_hooks(hooks ? std::move(hooks) : std::make_shared<TTransferHooks>())
{
    m_handOff->setAbortFlag(&m_abortTransfer);
}

TSendReceiveMail::~TSendReceiveMail()
{
    // The hand-off outlives the run; only this run's waits end here.
    m_abortTransfer = true;
    requestInterruption();
    wait();
    m_handOff->releaseAbortFlag(&m_abortTransfer);
}

TSendReceiveMail::Options TSendReceiveMail::optionsFor(const TransferRequest &request, const Settings &settings)
{
    Options options;
    options.DoSend = request.send;
    options.DoReceive = request.receive;
    options.PreviewOnServer = request.previewOnly;
    options.PreviewBeforeDownload = request.previewFirst;
    options.Quiet = request.silent();
    options.settings = settings;
    options.keyFilePath = settings.profileFolder + PasswordProtector::defaultKeyFileName();
    return options;
}

void TSendReceiveMail::Install(TDM1 &dm, const Settings &settings, std::shared_ptr<TransferHandOff> handOff,
                               HooksForRun hooksForRun)
{
    dm.setTransferWorkerFactory([&dm, &settings, handOff, hooksForRun](const TransferRequest &request) -> QThread * {
        auto *worker = new TSendReceiveMail(dm, optionsFor(request, settings), handOff,
                                            hooksForRun ? hooksForRun() : nullptr);
        QObject::connect(worker, &TSendReceiveMail::transferStatus, handOff.get(), &TransferHandOff::transferStatus,
                         Qt::DirectConnection);
        return worker;
    });
}

void TSendReceiveMail::abortTransfer()
{
    m_abortTransfer = true;
}

void TSendReceiveMail::post(int code, qint64 value, const QString &text)
{
    if (isCountedProgress(code)) {
        const bool last = code != TransferStatus::BytesReceived && (value >> 16) == (value & 0xffff);
        QElapsedTimer &timer = m_lastProgress[code];
        if (!last && timer.isValid() && timer.elapsed() < ProgressIntervalMs)
            return;
        timer.start();
    }
    emit transferStatus(code, value, text);
}

void TSendReceiveMail::postError(const QString &text, bool setErrorSeen)
{
    m_accountError = true;
    if (setErrorSeen)
        m_errorSeen = true;
    post(TransferStatus::Error, 0, text);
}

void TSendReceiveMail::run()
{
    m_tempFilePath = m_dm.mailPath() + QLatin1String(TemporaryFileName);
    QFile::remove(m_tempFilePath);
    try {
        if (m_options.DoSend)
            SendOutbox();
        if (m_options.DoReceive) {
            const QList<TAccountRecord> accounts = loadAccounts();
            for (const TAccountRecord &account : accounts) {
                if (isInterruptionRequested())
                    break;
                if (account.active)
                    receiveAccount(account);
            }
        }
    } catch (const KorvoError &e) {
        postError(e.message(), true);
    } catch (const std::exception &e) {
        postError(QString::fromLocal8Bit(e.what()), true);
    }
    QFile::remove(m_tempFilePath);
    post(TransferStatus::RunEnded);
    if (!m_errorSeen)
        post(TransferStatus::Done);
}

QList<TAccountRecord> TSendReceiveMail::loadAccounts()
{
    PasswordProtector protector(m_options.keyFilePath);
    const QList<TAccountRecord> accounts = LoadAccounts(m_dm.settingsConnection(), protector);
    // A stored password that cannot be read (a locked keyring, say) is asked for instead;
    // the log says why.
    const bool unreadable = std::any_of(accounts.cbegin(), accounts.cend(), [](const TAccountRecord &a) {
        return a.pop3PasswordUnreadable || a.smtpPasswordUnreadable;
    });
    if (unreadable && !protector.keyringProblem().isEmpty())
        postError(protector.keyringProblem(), false);
    return accounts;
}

bool TSendReceiveMail::AskAccountPassword(const TAccountRecord &account, QString &password)
{
    if (account.pop3KeepPassword && !account.pop3PasswordUnreadable) {
        password = account.pop3Password;
        return true;
    }
    const std::optional<QString> typed = m_handOff->askPassword(account.name);
    if (!typed)
        return false;
    password = *typed;
    return true;
}

void TSendReceiveMail::receiveAccount(const TAccountRecord &account)
{
    const bool pop3 = account.serverType == QLatin1String("POP3");
    const bool imap = account.serverType == QLatin1String("IMAP");
    // Hotmail accounts are served by the HTTPMail client; other values are passed over silently.
    if (!pop3 && !imap)
        return;
    post(TransferStatus::AccountStarts, 0, account.name);
    m_abortTransfer = false;
    m_accountError = false;
    QString password;
    if (!AskAccountPassword(account, password))
        return;
    if (pop3)
        receivePop3(account, password);
    else
        receiveImap(account, password);
    if (!m_accountError && !m_abortTransfer)
        post(TransferStatus::Done);
}

void TSendReceiveMail::addHeader(const QByteArray &header, qint64 size)
{
    THeaderData entry;
    entry.HeaderText = header;
    entry.Size = size;
    entry.Action = m_options.PreviewOnServer ? taKeep : taDownloadDelete;
    entry.SenderIPs = SenderAddressList(header);
    m_handOff->headerList().append(entry);
}

void TSendReceiveMail::matchStoredCopies(const TAccountRecord &account)
{
    QSet<QByteArray> remembered = m_dm.StoredServerCopies(account.id);
    if (remembered.isEmpty())
        return;
    for (THeaderData &entry : m_handOff->headerList()) {
        if (entry.ServerKey.isEmpty() || !remembered.remove(entry.ServerKey) || m_options.PreviewOnServer)
            continue;
        entry.StoredBefore = true;
        entry.Stored = true;
        entry.Action = taDelete;
    }
    // What the server no longer lists is gone from it.
    m_dm.ForgetServerCopies(account.id, remembered.values());
}

void TSendReceiveMail::forgetDeletedCopies(const TAccountRecord &account, const QList<const THeaderData *> &deleted)
{
    QList<QByteArray> keys;
    for (const THeaderData *entry : deleted)
        if (!entry->ServerKey.isEmpty())
            keys << entry->ServerKey;
    try {
        m_dm.ForgetServerCopies(account.id, keys);
    } catch (const KorvoError &) {
        // Harmless: the next run sees the copies gone from the server and forgets them then.
    }
}

void TSendReceiveMail::CheckHeaders()
{
    const int spamAction = m_options.settings.SPAM.Action;
    for (THeaderData &entry : m_handOff->headerList()) {
        // A header that could not be fetched is kept on the server, untouched.
        if (entry.HeaderText.isEmpty()) {
            entry.Action = taKeep;
            continue;
        }
        try {
            const ParsedMessage parsed = m_dm.parseMessage(entry.HeaderText);
            entry.FromText = displayAddress(parsed.fromName, parsed.fromAddress);
            QStringList to;
            for (const NameAndAddress &address : parsed.to)
                to << address.address;
            entry.ToText = to.join(QLatin1Char('\n'));
            entry.SubjectText = parsed.subject.trimmed();
            entry.Date = parsed.date;
        } catch (const std::exception &) {
            entry.FromText = entry.ToText = entry.SubjectText = QStringLiteral("MIME Error");
            continue;
        }
        if (m_options.PreviewOnServer || entry.StoredBefore)
            continue;
        const int rule = m_hooks->AfterReceiveHeaderRule(entry.HeaderText, entry.Size);
        if (rule == 0)
            entry.StatusFlags |= MailStatus::Flag;
        else if (rule == 3)
            entry.RuleAccepted = true;
        if (!entry.RuleAccepted && m_hooks->CheckWithJunksift(entry.HeaderText)) {
            entry.Action = quint8(SpamHeaderAction(spamAction, entry.Action));
            entry.StatusFlags |= MailStatus::Spam;
        }
    }
}

void TSendReceiveMail::CheckBlacklists()
{
    THeaderList &headers = m_handOff->headerList();
    QStringList senderLists;
    for (const THeaderData &entry : std::as_const(headers))
        senderLists << (entry.RuleAccepted || entry.StoredBefore || entry.HeaderText.isEmpty() ? QString()
                                                                                                : entry.SenderIPs);
    const QSet<int> listed = m_hooks->CheckBlacklists(senderLists, [this] {
        return m_abortTransfer.load() || isInterruptionRequested();
    });
    const int spamAction = m_options.settings.SPAM.Action;
    for (const int i : listed) {
        THeaderData &entry = headers[i];
        entry.Action = quint8(SpamHeaderAction(spamAction, entry.Action));
        entry.StatusFlags |= MailStatus::Blacklist;
    }
}

bool TSendReceiveMail::decisionStep()
{
    if (m_messageCount == 0)
        return true;
    if (m_options.PreviewBeforeDownload || m_options.PreviewOnServer) {
        post(m_options.PreviewBeforeDownload ? TransferStatus::PreviewWithSpamCheck
                                             : TransferStatus::PreviewWithoutSpamCheck);
        // Without an answer nothing is fetched or deleted.
        return m_handOff->askPreview(m_options.PreviewBeforeDownload);
    }
    post(TransferStatus::BlacklistCheck);
    CheckBlacklists();
    return true;
}

void TSendReceiveMail::countDownloads()
{
    m_messageCount = 0;
    m_totalBytes = 0;
    for (const THeaderData &entry : std::as_const(m_handOff->headerList())) {
        if (actionDownloads(entry.Action)) {
            ++m_messageCount;
            m_totalBytes += qMax<qint64>(entry.Size, 0);
        }
    }
    post(TransferStatus::BytesExpected, m_totalBytes);
    m_bytesReceived = 0;
}

bool TSendReceiveMail::openTemporaryFile(const TAccountRecord &account, QFile &file)
{
    file.setFileName(m_tempFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        postError(QStringLiteral("Can not find temporary mail file"), true);
        return false;
    }
    file.write("Received: KorvoMailAccount " + account.name.toUtf8() + "\r\n");
    return true;
}

TSendReceiveMail::DownloadResult TSendReceiveMail::downloadMessage(const TAccountRecord &account, THeaderData &entry,
                                                                   MailConnection &connection,
                                                                   const std::function<bool(QFile *)> &retrieve,
                                                                   const std::function<QString()> &errorText)
{
    QFile file;
    if (!openTemporaryFile(account, file))
        return DownloadResult::Stop;
    if (retrieve(&file))
        StoreDownloadedMail(account, file, entry);
    else if (!m_abortTransfer)
        postError(errorText(), true);
    if (file.isOpen())
        file.close();
    QFile::remove(m_tempFilePath);
    if (m_abortTransfer) {
        post(TransferStatus::Aborted);
        return DownloadResult::Aborted;
    }
    return connection.isOpen() ? DownloadResult::Next : DownloadResult::Stop;
}

bool TSendReceiveMail::StoreDownloadedMail(const TAccountRecord &account, QFile &file, THeaderData &entry)
{
    // The message must be on disk before anything lets the server forget it.
    const bool flushed = file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!flushed || !QFileInfo::exists(m_tempFilePath)) {
        postError(QStringLiteral("Can not find temporary mail file"), true);
        return false;
    }
    try {
        const int folderId = m_dm.requiredFolderId(entry.Action == taDownloadQuarantine ? RequiredFolderKind::Quarantine
                                                                                         : RequiredFolderKind::Inbox);
        const QString name = m_dm.NewMailFileName(folderId, entry.StatusFlags | MailStatus::Unread);
        const QString target = m_dm.folderDirectory(folderId) + name;
        if (!ReplaceFile(m_tempFilePath, target)) {
            QFile::remove(target);
            postError(QStringLiteral("Mail file error."), true);
            return false;
        }
        const ServerCopy copy{account.id, entry.ServerKey};
        const bool remember = !entry.ServerKey.isEmpty() && actionDeletes(entry.Action);
        const ReceiveOutcome outcome = m_dm.AddReceivedMessage(target, folderId, remember ? &copy : nullptr);
        if (!outcome.warning.isEmpty())
            postError(outcome.warning, true);
    } catch (const KorvoError &e) {
        postError(e.message(), true);
        return false;
    }
    entry.Stored = true;
    if (entry.Action == taDownloadDelete || entry.Action == taDownloadKeep)
        ++m_newMailCount;
    return true;
}

ConnectionSettings TSendReceiveMail::withRunOptions(ConnectionSettings connection) const
{
    connection.extraCaCertificates = m_options.extraCaCertificates;
    connection.timeoutMs = m_options.timeoutMs;
    return connection;
}

ConnectionSettings TSendReceiveMail::beginAccountPass(const TAccountRecord &account)
{
    m_handOff->headerList().clear();
    m_abortTransfer = false;
    m_messageCount = 0;
    m_totalBytes = 0;
    post(TransferStatus::Connecting);
    return withRunOptions(IncomingConnection(account, m_options.settings));
}

void TSendReceiveMail::countReceivedBytes(MailConnection &connection)
{
    connection.setReadHook([this](qint64 bytes) {
        m_bytesReceived += bytes;
        post(TransferStatus::BytesReceived, m_bytesReceived);
    });
}

void TSendReceiveMail::receivePop3(const TAccountRecord &account, const QString &password)
{
    THeaderList &headers = m_handOff->headerList();
    auto client = std::make_unique<Pop3Client>(beginAccountPass(account));
    client->connection().setAbortFlag(&m_abortTransfer);
    auto connect = [&] {
        if (client->open(account.pop3Account, password))
            return true;
        postError(QStringLiteral("Could not connect to POP3 server"), true);
        postError(client->errorText(), true);
        return false;
    };
    if (!connect())
        return;

    // Header pass: every message by number, remembered by its UIDL.
    QList<Pop3ListEntry> listed;
    if (!client->list(listed)) {
        postError(client->errorText(), true);
        client->quit();
        return;
    }
    QHash<int, QByteArray> ids;
    const bool haveUidl = client->uidl(ids);
    m_messageCount = int(listed.size());
    for (const Pop3ListEntry &entry : std::as_const(listed))
        m_totalBytes += entry.size;
    post(TransferStatus::BytesExpected, m_totalBytes);
    post(TransferStatus::HeaderCount, m_messageCount);
    for (qsizetype i = 0; i < listed.size(); ++i) {
        post(TransferStatus::ReceivingHeader, countOf(m_messageCount, int(i + 1)));
        QBuffer header;
        header.open(QIODevice::WriteOnly);
        if (client->connection().isOpen() && !client->top(listed.at(i).number, &header, MaxHeaderBytes)) {
            postError(client->errorText(), true);
            header.buffer().clear();
        }
        addHeader(header.buffer(), listed.at(i).size);
        headers.last().Uidl = ids.value(listed.at(i).number);
        headers.last().ServerKey = headers.last().Uidl;
    }
    if (m_abortTransfer) {
        post(TransferStatus::Aborted);
        client->close();
        return;
    }
    matchStoredCopies(account);
    CheckHeaders();
    if (!decisionStep()) {
        client->quit();
        return;
    }

    // Download pass, on a new connection: the preview may have taken any time.
    QList<const THeaderData *> deleted;
    if (m_messageCount > 0) {
        post(TransferStatus::ReceivingMail, 0);
        client->quit();
        if (!connect())
            return;
        // Message numbers hold for one session only: they are looked up again on every connection.
        QHash<QByteArray, int> numberOf;
        bool sameList = false;
        auto mapNumbers = [&] {
            QList<Pop3ListEntry> relisted;
            QHash<int, QByteArray> reids;
            if (!client->list(relisted) || (haveUidl && !client->uidl(reids))) {
                postError(client->errorText(), true);
                client->quit();
                return false;
            }
            numberOf.clear();
            for (auto it = reids.cbegin(); it != reids.cend(); ++it)
                numberOf.insert(it.value(), it.key());
            // Without UIDL the numbers only hold while the mailbox is exactly as it was.
            sameList = relisted.size() == listed.size();
            for (qsizetype i = 0; sameList && i < listed.size(); ++i)
                sameList = relisted.at(i).number == listed.at(i).number && relisted.at(i).size == listed.at(i).size;
            return true;
        };
        auto numberFor = [&](qsizetype i) {
            if (haveUidl)
                return numberOf.value(headers.at(i).Uidl, -1);
            return sameList ? listed.at(i).number : -1;
        };
        if (!mapNumbers())
            return;

        countReceivedBytes(client->connection());
        countDownloads();
        if (m_messageCount > 0)
            post(TransferStatus::HeaderCount, m_messageCount);
        int n = 0;
        for (qsizetype i = 0; i < headers.size(); ++i) {
            THeaderData &entry = headers[i];
            if (!actionDownloads(entry.Action))
                continue;
            ++n;
            post(TransferStatus::ReceivingMail, countOf(m_messageCount, n));
            post(TransferStatus::MailSize, entry.Size, entry.FromText + QLatin1Char('\n') + entry.SubjectText);
            const int number = numberFor(i);
            if (number < 0) {
                postError(QStringLiteral("The message is no longer on the server"), true);
                continue;
            }
            const DownloadResult result = downloadMessage(
                account, entry, client->connection(), [&](QFile *file) { return client->retrieve(number, file); },
                [&] { return client->errorText(); });
            if (result == DownloadResult::Aborted) {
                client->close();
                return;
            }
            if (result == DownloadResult::Stop)
                break;
        }
        client->connection().setReadHook({});

        if (!client->connection().isOpen() && (!connect() || !mapNumbers()))
            return;
        QList<qsizetype> doomed;
        for (qsizetype i = 0; i < headers.size(); ++i) {
            const THeaderData &entry = headers.at(i);
            if (actionDeletes(entry.Action) && (!actionDownloads(entry.Action) || entry.Stored))
                doomed.append(i);
        }
        int m = 0;
        for (auto it = doomed.crbegin(); it != doomed.crend(); ++it) {
            post(TransferStatus::DeletingMail, countOf(int(doomed.size()), ++m));
            const int number = numberFor(*it);
            if (number <= 0)
                continue;
            if (client->dele(number))
                deleted << &headers.at(*it);
            else
                postError(client->errorText(), true);
        }
    }
    post(TransferStatus::Disconnecting);
    // The server deletes only at a clean QUIT.
    if (client->quit())
        forgetDeletedCopies(account, deleted);
    else if (m_messageCount > 0)
        postError(client->errorText(), true);
}

void TSendReceiveMail::receiveImap(const TAccountRecord &account, const QString &password)
{
    THeaderList &headers = m_handOff->headerList();
    const QString mailbox = account.imapInbox.isEmpty() ? QStringLiteral("Inbox") : account.imapInbox;
    auto client = std::make_unique<ImapClient>(beginAccountPass(account));
    client->connection().setAbortFlag(&m_abortTransfer);
    countReceivedBytes(client->connection());
    ImapMailboxState state;
    auto open = [&] {
        if (!client->login(account.pop3Account, password)) {
            postError(QStringLiteral("Could not connect to IMAP server"), true);
            postError(client->errorText(), true);
            return false;
        }
        if (!client->select(mailbox, state)) {
            postError(QStringLiteral("Could not open mailbox"), true);
            postError(client->errorText(), true);
            return false;
        }
        return true;
    };
    if (!open())
        return;

    QList<ImapMessageInfo> messages;
    if (state.exists > 0 && !client->listMessages(messages)) {
        postError(client->errorText(), true);
        return;
    }
    const quint32 uidValidity = state.uidValidity;
    m_messageCount = int(messages.size());
    for (const ImapMessageInfo &info : std::as_const(messages))
        m_totalBytes += qMax<qint64>(info.size, 0);
    post(TransferStatus::BytesExpected, m_totalBytes);
    post(TransferStatus::HeaderCount, m_messageCount);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        post(TransferStatus::ReceivingHeader, countOf(m_messageCount, int(i + 1)));
        QBuffer header;
        header.open(QIODevice::WriteOnly);
        if (client->connection().isOpen() && !client->fetchHeader(messages.at(i).uid, &header, MaxHeaderBytes)) {
            postError(client->errorText(), true);
            header.buffer().clear();
        }
        addHeader(header.buffer(), messages.at(i).size);
        headers.last().Uid = messages.at(i).uid;
        headers.last().ServerKey = imapServerKey(mailbox, uidValidity, messages.at(i).uid);
    }
    matchStoredCopies(account);
    CheckHeaders();
    if (!decisionStep()) {
        client->closeMailbox();
        return;
    }

    QList<const THeaderData *> deleted;
    if (m_messageCount > 0) {
        // The connection may have gone while the user looked at the preview; UIDs only hold
        // under the same UIDVALIDITY.
        if (!client->connection().isOpen()) {
            if (!open())
                return;
            if (state.uidValidity != uidValidity) {
                postError(QStringLiteral("The mailbox was changed on the server; nothing was fetched"), true);
                return;
            }
        }
        countDownloads();
        if (m_messageCount > 0)
            post(TransferStatus::HeaderCount, m_messageCount);
        int n = 0;
        for (THeaderData &entry : headers) {
            if (!actionDownloads(entry.Action))
                continue;
            ++n;
            post(TransferStatus::ReceivingMail, countOf(m_messageCount, n));
            post(TransferStatus::MailSize, entry.Size, entry.FromText + QLatin1Char('\n') + entry.SubjectText);
            const DownloadResult result = downloadMessage(
                account, entry, client->connection(), [&](QFile *file) { return client->fetchMessage(entry.Uid, file); },
                [&] { return client->errorText(); });
            if (result == DownloadResult::Aborted) {
                client->close();
                return;
            }
            if (result == DownloadResult::Stop) {
                if (!client->connection().isOpen())
                    return;
                break;
            }
        }
        QList<const THeaderData *> doomed;
        for (const THeaderData &entry : std::as_const(headers)) {
            if (actionDeletes(entry.Action) && (!actionDownloads(entry.Action) || entry.Stored))
                doomed.append(&entry);
        }
        int m = 0;
        for (auto it = doomed.crbegin(); it != doomed.crend(); ++it) {
            post(TransferStatus::DeletingMail, countOf(int(doomed.size()), ++m));
            if (client->markDeleted((*it)->Uid))
                deleted << *it;
            else
                postError(client->errorText(), true);
        }
    }
    post(TransferStatus::Disconnecting);
    // CLOSE expunges what is marked.
    if (client->closeMailbox())
        forgetDeletedCopies(account, deleted);
    client->logout();
}

void TSendReceiveMail::SendOutbox()
{
    const int outbox = m_dm.requiredFolderId(RequiredFolderKind::Outbox);
    const QList<MailRow> rows = m_dm.FolderMessages(outbox);
    if (rows.isEmpty())
        return;
    post(TransferStatus::SendingStarts);
    const QList<TAccountRecord> accounts = loadAccounts();
    const int count = int(rows.size());
    post(TransferStatus::SendCount, count);
    for (int p = 0; p < count; ++p) {
        if (isInterruptionRequested())
            return;
        const MailRow &row = rows.at(p);
        post(TransferStatus::SendingMail, countOf(count, p + 1));
        const auto account = std::find_if(accounts.cbegin(), accounts.cend(),
                                          [&](const TAccountRecord &a) { return a.id == row.account; });
        const QString path = m_dm.messageFilePath(row);
        if (account == accounts.cend() || !QFileInfo::exists(path))
            continue;
        sendMessage(row.id, path, *account);
    }
}

bool TSendReceiveMail::sendMessage(qint64 messageId, const QString &filePath, const TAccountRecord &account)
{
    OutgoingMessage message;
    QString error;
    if (!OutgoingMessage::load(filePath, message, error)) {
        postError(error, true);
        return false;
    }
    if (message.from.isEmpty())
        message.from = account.userMailAddress;
    if (!SendToList(message, filePath, message.to, account, error)) {
        postError(error, true);
        return false;
    }
    if (!message.cc.isEmpty() && !SendToList(message, filePath, message.cc, account, error))
        postError(QStringLiteral("Error in CC list: ") + error, true);
    if (!message.bcc.isEmpty() && !SendToList(message, filePath, message.bcc, account, error))
        postError(QStringLiteral("Error in BCC list: ") + error, true);

    const TTransferHooks::AfterSend rule = m_hooks->AfterSendRule(filePath);
    if (rule.remove) {
        m_dm.DeleteMessage(messageId);
        return true;
    }
    int target = m_dm.requiredFolderId(RequiredFolderKind::SentItems);
    if (!rule.folderPath.isEmpty()) {
        const int chosen = m_dm.folderIdOfPath(rule.folderPath + QLatin1Char('\\'));
        if (chosen >= 0)
            target = chosen;
    }
    m_dm.MoveMessage(messageId, target);
    if (rule.flag)
        m_dm.SetStatusBits(messageId, MailStatus::Flag);
    return true;
}

bool TSendReceiveMail::SendToList(const OutgoingMessage &message, const QString &filePath,
                                  const QStringList &recipients, const TAccountRecord &account, QString &errorText)
{
    SmtpClient client(withRunOptions(OutgoingConnection(account, m_options.settings)));
    const QString user = account.smtpAuthentication ? account.smtpUsername : QString();
    const QString password = account.smtpAuthentication ? account.smtpPassword : QString();
    if (!client.login(user, password)) {
        errorText = client.lastReply();
        return false;
    }
    QFile file(filePath);
    bool ok = file.open(QIODevice::ReadOnly) && file.seek(message.bodyOffset);
    if (!ok)
        client.connection().setError(QStringLiteral("Mail file error."));
    ok = ok && client.mailFrom(recipientAddress(message.from).toUtf8(),
                               message.head.size() + message.fileSize - message.bodyOffset);
    int tried = 0;
    for (const QString &recipient : recipients) {
        if (!ok)
            break;
        const QString address = recipientAddress(recipient);
        if (address.isEmpty())
            continue;
        ++tried;
        ok = client.rcptTo(address.toUtf8());
    }
    if (ok && tried == 0) {
        ok = false;
        errorText = QStringLiteral("No recipient");
        client.quit();
        return false;
    }
    ok = ok && client.data(message.head, &file);
    errorText = client.lastReply();
    client.quit();
    return ok;
}
