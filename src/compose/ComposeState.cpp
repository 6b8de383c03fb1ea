#include "compose/ComposeState.h"

#include "compose/MessageBuilder.h"
#include "compose/OutgoingQueue.h"
#include "reading/MIMEMessage.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/StoreAccounts.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>

namespace {

// Texts taken from a message are wrapped at 76 columns, as quoting does.
constexpr int ComposeWrapOffset = -2;

QString wrappedText(const QString &text, bool wrap)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QString result = wrap ? WrapText(text, ComposeWrapOffset) : text;
    result.replace(lineEnd, QStringLiteral("\n"));
    if (wrap && result.endsWith(u'\n') && !text.endsWith(u'\n') && !text.endsWith(u'\r'))
        result.chop(1);
    return result;
}

void setAccount(ComposeState &state, const std::optional<AccountRecord> &account)
{
    state.accountId = account ? account->id : -1;
    state.from = account ? account->userMailAddress : QString();
}

void fillFromDraft(ComposeState &state, const ComposeDraft &draft)
{
    state.to.edit = draft.recipient;
    state.subject = draft.subject;
    state.text = draft.text;
    state.sourceTo = draft.toList;
    state.sourceCc = draft.ccList;
    state.attachments = draft.attachments;
    state.inReplyTo = draft.inReplyTo;
    state.references = draft.references;
}

bool IsOwnAddress(const QString &entry, const QStringList &ownAddresses)
{
    const QString address = SplitAddress(entry).address;
    return ownAddresses.contains(address, Qt::CaseInsensitive);
}

// The addresses of every account, so that a reply to all never goes back to the user.
QStringList OwnAddresses(const QSqlDatabase &db)
{
    QStringList addresses;
    for (const QString &address : accountMailAddresses(db))
        addresses << address.trimmed();
    return addresses;
}

// A reply to all answers everyone the source went to, except the user.
void addOtherRecipients(ComposeState &state, const QStringList &ownAddresses)
{
    QStringList to;
    for (const QString &entry : std::as_const(state.sourceTo))
        if (!IsOwnAddress(entry, ownAddresses))
            to << entry;
    QStringList cc;
    for (const QString &entry : std::as_const(state.sourceCc))
        if (!IsOwnAddress(entry, ownAddresses))
            cc << entry;
    addRecipientList(state.to, to);
    if (!cc.isEmpty()) {
        addRecipientList(state.cc, cc);
        state.showCcBcc = true;
    }
}

void fillFromFile(ComposeState &state, const QString &path, bool wrap)
{
    TMIMEMessage message;
    if (!message.LoadFromFile(path))
        throw KorvoError(QStringLiteral("Mail file error."));
    state.fileName = path;
    state.text = wrappedText(message.GetPlainText(), wrap);
    state.subject = message.root().subject();
    addRecipientList(state.to, message.root().toList());
    addRecipientList(state.cc, message.root().ccList());
    for (const auto &[name, value] : message.root().rawHeaders())
        if (name == "X-BCC")
            addRecipientList(state.bcc, TMailPart::parseAddressList(value));
    state.showCcBcc = !state.cc.recipients.isEmpty() || !state.bcc.recipients.isEmpty();
}

// The decoder writes an address without a name as `"" <address>`; the box shows the
// address alone.
QString withoutEmptyName(const QString &entry)
{
    const QString trimmed = entry.trimmed();
    if (trimmed.startsWith(QLatin1String("\"\" <")) && trimmed.endsWith(u'>'))
        return trimmed.mid(4, trimmed.size() - 5);
    return trimmed;
}

// The message file holds the attachments now; copies the program made for the message go.
void removeTemporaryAttachments(AttachmentList &attachments)
{
    // Without a private folder the program's copies cannot be told from the user's files.
    if (QDir(TempFolder()) == QDir(QDir::tempPath()))
        return;
    const QString temporary = QFileInfo(TempFolder()).canonicalFilePath() + u'/';
    for (AttachmentEntry &entry : attachments) {
        const QString path = QFileInfo(entry.path).canonicalFilePath();
        if (temporary.size() > 1 && path.startsWith(temporary) && QFile::remove(path))
            entry.path.clear();
    }
}

SendProblem Problem(SendProblem::Field field, const QString &text)
{
    return SendProblem{field, text};
}

} // namespace

ComposeState openComposeState(const TDM1 &dm, const Settings &settings, ComposeMode mode, const QString &text,
                              bool wrap, qint64 sourceMailId)
{
    ComposeState state;
    state.mode = mode;
    const QSqlDatabase db = dm.settingsConnection();
    int sourceAccount = -1;
    switch (mode) {
    case ComposeMode::NewMessage:
        state.to.edit = text;
        break;
    case ComposeMode::Reply:
    case ComposeMode::ReplyAll:
    case ComposeMode::Forward: {
        const std::optional<MailRow> row = dm.LocateMessage(sourceMailId);
        if (!row)
            throw KorvoError(QStringLiteral("Can not find mail to reply on!"));
        state.sourceMailId = sourceMailId;
        sourceAccount = row->account;
        fillFromDraft(state, mode == ComposeMode::Forward ? makeForwardDraft(dm, sourceMailId, settings, wrap)
                                                          : makeReplyDraft(dm, sourceMailId, settings, wrap));
        break;
    }
    case ComposeMode::MailtoText: {
        const MailtoFields fields = ParseMailto(text);
        state.to.edit = fields.address;
        state.subject = fields.subject;
        state.text = wrappedText(fields.body, wrap);
        break;
    }
    case ComposeMode::MessageFile:
        fillFromFile(state, text, wrap);
        break;
    }
    setAccount(state, FindMailAccount(db, sourceAccount, dm.defaultAccountId()));
    if (mode == ComposeMode::ReplyAll)
        addOtherRecipients(state, OwnAddresses(db));
    return state;
}

ComposeState openComposeStateToList(const TDM1 &dm, const QStringList &recipients, const QString &subject,
                                    RecipientField field)
{
    ComposeState state;
    setAccount(state, FindMailAccount(dm.settingsConnection(), -1, dm.defaultAccountId()));
    state.subject = subject;
    RecipientBox &box = field == RecipientField::Cc ? state.cc : field == RecipientField::Bcc ? state.bcc : state.to;
    addRecipientList(box, recipients);
    state.showCcBcc = field != RecipientField::To;
    return state;
}

bool selectAccountByName(ComposeState &state, const QSqlDatabase &settingsDb, const QString &name)
{
    const std::optional<AccountRecord> account = accountByName(settingsDb, name);
    if (!account)
        return false;
    setAccount(state, account);
    return true;
}

QString addRecipientList(RecipientBox &box, const QStringList &source)
{
    const QString error = AddRecipient(box);
    if (!error.isEmpty())
        return error;
    for (const QString &entry : source) {
        box.edit = withoutEmptyName(entry);
        // An entry that would not go out as an address (a group name, a damaged header)
        // is left out rather than stopping the others.
        if (!AddRecipient(box).isEmpty())
            box.edit.clear();
    }
    return {};
}

SendProblem checkBeforeSending(ComposeState &state, const QSqlDatabase &settingsDb)
{
    using Field = SendProblem::Field;
    state.to.edit = state.to.edit.trimmed();
    state.subject = state.subject.trimmed();
    // Addresses already accepted into the To list count as recipients too.
    if (state.to.edit.isEmpty() && state.to.recipients.isEmpty())
        return Problem(Field::To, QStringLiteral("Recipient is missing"));
    if (state.from.trimmed().isEmpty())
        return Problem(Field::From, QStringLiteral("Sender is missing"));
    if (state.subject.isEmpty())
        return Problem(Field::Subject, QStringLiteral("Subject is missing"));
    const std::optional<AccountRecord> account = FindMailAccount(settingsDb, state.accountId, -1);
    if (state.accountId < 0 || !account || account->id != state.accountId)
        return Problem(Field::Account, QStringLiteral("Can not find a mail account"));

    // A typed address that is refused stops the message, so nobody the user meant is
    // silently left out.
    if (const QString error = AddRecipient(state.to); !error.isEmpty())
        return Problem(Field::To, error);
    if (state.showCcBcc) {
        if (const QString error = AddRecipient(state.cc); !error.isEmpty())
            return Problem(Field::Cc, error);
        if (const QString error = AddRecipient(state.bcc); !error.isEmpty())
            return Problem(Field::Bcc, error);
    }
    for (const AttachmentEntry &entry : state.attachments)
        if (!QFileInfo(entry.path).isFile())
            return Problem(Field::Attachments, QStringLiteral("Can not find attached file \"%1\"").arg(entry.path));
    return {};
}

void buildComposedMessage(const ComposeState &state, const AccountRecord &account, const Settings &settings,
                          MessageBuilder &builder)
{
    builder.clear();
    ComposedMessage &m = builder.message();
    AccountRecord sender = account;
    sender.userMailAddress = state.from.trimmed();
    m.from = FromText(sender);
    m.to = state.to.recipients;
    if (state.showCcBcc) {
        m.cc = state.cc.recipients;
        m.bcc = state.bcc.recipients;
    }
    m.subject = state.subject;
    m.organization = account.userOrganization;
    m.date = QDateTime::currentDateTime();
    m.priority = state.highPriority ? 1 : 3;
    if (state.receipt)
        m.returnReceiptTo = m.from;
    m.mailer = mailerText();
    m.inReplyTo = state.inReplyTo;
    m.references = state.references;
    m.textCharset = PreferredCharset(settings);

    std::vector<AttachmentFile> files;
    for (const AttachmentEntry &entry : state.attachments)
        files.push_back({entry.path, entry.displayName});
    if (state.html)
        addHtmlLayout(builder, state.html->plainText, state.html->html, state.html->picturePaths, files);
    else
        addPlainLayout(builder, state.text, files);
}

void saveComposedMessage(ComposeState state, const QSqlDatabase &settingsDb, const Settings &settings,
                         const QString &path)
{
    // A draft keeps what it can: an address that is not valid yet stays out of the file.
    for (RecipientBox *box : {&state.to, &state.cc, &state.bcc})
        AddRecipient(*box);
    for (const AttachmentEntry &entry : state.attachments)
        if (!QFileInfo(entry.path).isFile())
            throw KorvoError(QStringLiteral("Can not find attached file \"%1\"").arg(entry.path));
    std::optional<AccountRecord> account = FindMailAccount(settingsDb, state.accountId, -1);
    if (!account || account->id != state.accountId)
        account = AccountRecord{};
    MessageBuilder builder;
    buildComposedMessage(state, *account, settings, builder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw KorvoError(QStringLiteral("Mail file error."));
    builder.encode(file);
    if (!file.commit())
        throw KorvoError(QStringLiteral("Mail file error."));
}

QString SaveAsFileName(const QString &name, const QString &filterExtension)
{
    if (QFileInfo(name).fileName().contains(u'.'))
        return name;
    return name + u'.' + (filterExtension.isEmpty() ? QStringLiteral("eml") : filterExtension);
}

SendResult sendComposedMessage(ComposeState &state, TDM1 &dm, const Settings &settings, OutboxStore &store,
                               bool sendNow)
{
    SendResult result;
    const QSqlDatabase db = dm.settingsConnection();
    result.problem = checkBeforeSending(state, db);
    if (result.problem)
        return result;
    const std::optional<AccountRecord> account = FindMailAccount(db, state.accountId, -1);

    MessageBuilder builder;
    buildComposedMessage(state, *account, settings, builder);
    const ComposedMessage &m = builder.message();
    const OutboxEntry entry{account->userName, state.from.trimmed(), m.to, m.subject, m.priority, account->id,
                            !state.attachments.empty()};
    result.queuedId = QueueOutgoingMessage(builder, entry, sendNow, settings.General.WorkOffLine, store);
    removeTemporaryAttachments(state.attachments);

    if (state.sourceMailId >= 0 && dm.LocateMessage(state.sourceMailId)) {
        const bool forward = state.mode == ComposeMode::Forward;
        dm.SetStatusBits(state.sourceMailId, forward ? MailStatus::Forward : MailStatus::Reply);
    }
    return result;
}
