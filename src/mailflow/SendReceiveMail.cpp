#include "mailflow/SendReceiveMail.h"

#include "mailflow/HttpMailMailbox.h"
#include "mailflow/ImapMailbox.h"
#include "mailflow/Pop3Mailbox.h"
#include "mailflow/TransferHooks.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "transport/CertificatePins.h"
#include "transport/OutgoingMessage.h"
#include "transport/PasswordProtector.h"
#include "transport/SmtpClient.h"
#include "transport/TransferHandOff.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Progress codes come at most this often (the last of a series always comes).
constexpr int ProgressIntervalMs = 250;
const char TemporaryFileName[] = "Mail.~tmp";

bool isCountedProgress(TransferStatus code)
{
    return code == TransferStatus::ReceivingHeader || code == TransferStatus::DeletingMail
        || code == TransferStatus::BytesReceived;
}

} // namespace

TSendReceiveMail::TSendReceiveMail(TDM1 &dm, Options options, std::shared_ptr<TransferHandOff> handOff,
                                   std::shared_ptr<TransferHooks> hooks, QObject *parent)
    : QThread(parent),
      m_dm(dm),
      m_options(std::move(options)),
      m_handOff(handOff ? std::move(handOff) : std::make_shared<TransferHandOff>()),
      m_hooks(hooks ? std::move(hooks) : std::make_shared<TransferHooks>())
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

void TSendReceiveMail::post(TransferStatus code, qint64 value, const QString &text)
{
    if (isCountedProgress(code)) {
        const bool last = code != TransferStatus::BytesReceived && (value >> 16) == (value & 0xffff);
        QElapsedTimer &timer = m_lastProgress[code];
        if (!last && timer.isValid() && timer.elapsed() < ProgressIntervalMs)
            return;
        timer.start();
    }
    emit transferStatus(int(code), value, text);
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
            const QList<AccountRecord> accounts = loadAccounts();
            for (const AccountRecord &account : accounts) {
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

QList<AccountRecord> TSendReceiveMail::loadAccounts()
{
    PasswordProtector protector(m_options.keyFilePath);
    const QList<AccountRecord> accounts = LoadAccounts(m_dm.settingsConnection(), protector);
    // A stored password that cannot be read (a locked keyring, say) is asked for instead;
    // the log says why.
    const bool unreadable = std::any_of(accounts.cbegin(), accounts.cend(), [](const AccountRecord &a) {
        return a.pop3PasswordUnreadable || a.smtpPasswordUnreadable;
    });
    if (unreadable && !protector.keyringProblem().isEmpty())
        postError(protector.keyringProblem(), false);
    return accounts;
}

bool TSendReceiveMail::AskAccountPassword(const AccountRecord &account, QString &password)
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

void TSendReceiveMail::receiveAccount(const AccountRecord &account)
{
    // Accounts of an unknown type are passed over silently.
    if (account.serverType != QLatin1String("POP3") && account.serverType != QLatin1String("IMAP")
        && account.serverType != QLatin1String(HttpMailServerType))
        return;
    post(TransferStatus::AccountStarts, 0, account.name);
    m_abortTransfer = false;
    m_accountError = false;
    QString password;
    if (!AskAccountPassword(account, password))
        return;
    post(TransferStatus::Connecting);
    bool opened = false;
    const std::unique_ptr<RemoteMailbox> mailbox = openMailbox(account, password, opened);
    ReceivePipeline::Setup setup;
    setup.accountId = account.id;
    setup.accountName = account.name;
    setup.previewOnServer = m_options.PreviewOnServer;
    setup.previewBeforeDownload = m_options.PreviewBeforeDownload;
    setup.spamAction = m_options.settings.SPAM.Action;
    setup.tempFilePath = m_tempFilePath;
    ReceivePipeline pipeline(m_dm, *m_hooks, *m_handOff, *this, m_abortTransfer,
                             [this] { return isInterruptionRequested(); }, std::move(setup));
    pipeline.run(*mailbox, opened);
    m_newMailCount += pipeline.newMailCount();
    if (!m_accountError && !m_abortTransfer)
        post(TransferStatus::Done);
}

std::unique_ptr<RemoteMailbox> TSendReceiveMail::openMailbox(const AccountRecord &account, const QString &password,
                                                             bool &opened)
{
    std::unique_ptr<RemoteMailbox> mailbox = mailboxOf(account, password);
    mailbox->connection().setAbortFlag(&m_abortTransfer);
    opened = mailbox->open();
    if (!opened && trustAfterAsking(account, mailbox->connection())) {
        mailbox = mailboxOf(account, password);
        mailbox->connection().setAbortFlag(&m_abortTransfer);
        opened = mailbox->open();
    }
    return mailbox;
}

bool TSendReceiveMail::trustAfterAsking(const AccountRecord &account, const MailConnection &connection)
{
    const UntrustedCertificate *certificate = connection.untrustedCertificate();
    if (!certificate || isInterruptionRequested() || m_abortTransfer)
        return false;
    // Declined once, the certificate is not asked about again in this run (each queued
    // message of the account would ask otherwise).
    const QString declined = account.name.toCaseFolded() + QLatin1Char('\n') + certificate->host.toLower()
        + QLatin1Char('\n') + QString::number(certificate->port) + QLatin1Char('\n')
        + QString::fromLatin1(certificate->fingerprint());
    if (m_declinedCertificates.contains(declined))
        return false;
    if (!m_handOff->askCertificateTrust(account.name, *certificate)) {
        m_declinedCertificates.insert(declined);
        return false;
    }
    saveCertificatePin(m_dm.settingsConnection(), account.name, *certificate);
    return true;
}

std::unique_ptr<RemoteMailbox> TSendReceiveMail::mailboxOf(const AccountRecord &account, const QString &password) const
{
    const ConnectionSettings connection = withRunOptions(incomingConnection(account, m_options.settings), account);
    if (account.serverType == QLatin1String("POP3"))
        return std::make_unique<Pop3Mailbox>(connection, account.pop3Account, password);
    if (account.serverType == QLatin1String(HttpMailServerType))
        return std::make_unique<HttpMailMailbox>(HttpMailMailbox::settingsFor(account, connection),
                                                 account.userMailAddress, password, account.moveDlToDel);
    const QString inbox = account.imapInbox.isEmpty() ? QStringLiteral("Inbox") : account.imapInbox;
    return std::make_unique<ImapMailbox>(connection, account.pop3Account, password, inbox);
}

ConnectionSettings TSendReceiveMail::withRunOptions(ConnectionSettings connection, const AccountRecord &account) const
{
    connection.extraCaCertificates = m_options.extraCaCertificates;
    connection.pinnedCertificates = loadCertificatePins(m_dm.settingsConnection(), account.name);
    connection.timeoutMs = m_options.timeoutMs;
    return connection;
}

void TSendReceiveMail::SendOutbox()
{
    const int outbox = m_dm.requiredFolderId(RequiredFolderKind::Outbox);
    const QList<MailRow> rows = m_dm.folderMessages(outbox);
    if (rows.isEmpty())
        return;
    post(TransferStatus::SendingStarts);
    const QList<AccountRecord> accounts = loadAccounts();
    const int count = int(rows.size());
    post(TransferStatus::SendCount, count);
    for (int p = 0; p < count; ++p) {
        if (isInterruptionRequested())
            return;
        const MailRow &row = rows.at(p);
        post(TransferStatus::SendingMail, transferCountOf(count, p + 1));
        const auto account = std::find_if(accounts.cbegin(), accounts.cend(),
                                          [&](const AccountRecord &a) { return a.id == row.account; });
        const QString path = m_dm.messageFilePath(row);
        if (account == accounts.cend() || !QFileInfo::exists(path))
            continue;
        sendMessage(row.id, path, *account);
    }
}

bool TSendReceiveMail::sendMessage(qint64 messageId, const QString &filePath, const AccountRecord &account)
{
    OutgoingMessage message;
    QString error;
    if (!OutgoingMessage::load(filePath, message, error)) {
        postError(error, true);
        return false;
    }
    if (message.from.isEmpty())
        message.from = account.userMailAddress;
    const bool sent = account.serverType == QLatin1String(HttpMailServerType)
        ? sendToHttpMail(message, filePath, message.to, account, error)
        : SendToList(message, filePath, message.to, account, error);
    if (!sent) {
        postError(error, true);
        return false;
    }
    if (!message.cc.isEmpty() && !SendToList(message, filePath, message.cc, account, error))
        postError(QStringLiteral("Error in CC list: ") + error, true);
    if (!message.bcc.isEmpty() && !SendToList(message, filePath, message.bcc, account, error))
        postError(QStringLiteral("Error in BCC list: ") + error, true);

    const TransferHooks::AfterSend rule = m_hooks->afterSendRule(filePath);
    if (rule.remove) {
        m_dm.deleteMessage(messageId);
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
                                  const QStringList &recipients, const AccountRecord &account, QString &errorText)
{
    const QString user = account.smtpAuthentication ? account.smtpUsername : QString();
    const QString password = account.smtpAuthentication ? account.smtpPassword : QString();
    auto client = std::make_unique<SmtpClient>(withRunOptions(outgoingConnection(account, m_options.settings), account));
    bool loggedIn = client->login(user, password);
    if (!loggedIn && trustAfterAsking(account, client->connection())) {
        client = std::make_unique<SmtpClient>(withRunOptions(outgoingConnection(account, m_options.settings), account));
        loggedIn = client->login(user, password);
    }
    if (!loggedIn) {
        errorText = client->lastReply();
        return false;
    }
    QFile file(filePath);
    bool ok = file.open(QIODevice::ReadOnly) && file.seek(message.bodyOffset);
    if (!ok)
        client->connection().setError(QStringLiteral("Mail file error."));
    ok = ok && client->mailFrom(recipientAddress(message.from).toUtf8(),
                                message.head.size() + message.fileSize - message.bodyOffset);
    int tried = 0;
    for (const QString &recipient : recipients) {
        if (!ok)
            break;
        const QString address = recipientAddress(recipient);
        if (address.isEmpty())
            continue;
        ++tried;
        ok = client->rcptTo(address.toUtf8());
    }
    if (ok && tried == 0) {
        ok = false;
        errorText = QStringLiteral("No recipient");
        client->quit();
        return false;
    }
    ok = ok && client->data(message.head, &file);
    errorText = client->lastReply();
    client->quit();
    return ok;
}

bool TSendReceiveMail::sendToHttpMail(const OutgoingMessage &message, const QString &filePath,
                                      const QStringList &recipients, const AccountRecord &account, QString &errorText)
{
    QList<QByteArray> addresses;
    for (const QString &recipient : recipients)
        if (const QString address = recipientAddress(recipient); !address.isEmpty())
            addresses << address.toUtf8();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(message.bodyOffset)) {
        errorText = QStringLiteral("Mail file error.");
        return false;
    }
    QString password;
    if (!AskAccountPassword(account, password)) {
        errorText = QStringLiteral("No password");
        return false;
    }
    auto client = std::make_unique<HttpMailClient>(HttpMailMailbox::settingsFor(
        account, withRunOptions(incomingConnection(account, m_options.settings), account)));
    bool loggedIn = client->login(account.userMailAddress, password) == HttpMailClient::LoginResult::LoggedIn;
    if (!loggedIn && trustAfterAsking(account, client->connection())) {
        client = std::make_unique<HttpMailClient>(HttpMailMailbox::settingsFor(
            account, withRunOptions(incomingConnection(account, m_options.settings), account)));
        loggedIn = client->login(account.userMailAddress, password) == HttpMailClient::LoginResult::LoggedIn;
    }
    const bool ok = loggedIn
        && client->sendMessage(message.head + file.readAll(), recipientAddress(message.from).toUtf8(), addresses);
    errorText = client->errorText();
    return ok;
}
