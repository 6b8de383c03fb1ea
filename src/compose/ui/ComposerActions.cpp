#include "compose/ui/ComposerActions.h"
#include "compose/ui/FastSendWindow.h"

#include "compose/ComposeDocument.h"
#include "compose/ComposeUtils.h"
#include "compose/HtmlComposeState.h"
#include "compose/ui/ComposeMailHtmlWindow.h"
#include "compose/ui/ComposeMailWindow.h"
#include "compose/ui/SelectSigTextWindow.h"
#include "reading/MIMEMessage.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/WindowState.h"
#include "store/DM.h"

#include <QMessageBox>

namespace {

// The caller hands the mailto text over with or without its scheme.
QString withoutScheme(const QString &text)
{
    static const QLatin1String scheme("mailto:");
    return text.startsWith(scheme, Qt::CaseInsensitive) ? text.mid(scheme.size()) : text;
}

// The address book's picker that every composer of this process offers, once the main
// window is set up; empty before.
ComposeFields::RecipientPicker &composerRecipientPicker()
{
    static ComposeFields::RecipientPicker picker;
    return picker;
}

SignatureTextWindows *&composerSignatureTexts()
{
    static SignatureTextWindows *windows = nullptr;
    return windows;
}

// A top-level window of its own: the main window's strip does not hold it.
TfrmComposeMail *showComposer(TDM1 &dm, const Settings &settings, const ComposeState &state)
{
    auto *window = new TfrmComposeMail(dm, settings, nullptr);
    window->setRecipientPicker(composerRecipientPicker());
    window->setSignatureTexts(composerSignatureTexts());
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!settings.profileFolder.isEmpty())
        keepWindowState(window, settings.profileFolder);
    window->Open(state);
    QObject::connect(window, &TfrmComposeMail::composeToRequested, window, [&dm, &settings](const QString &address) {
        openPlainComposer(dm, settings, ComposeMode::NewMessage, address, false);
    });
    window->show();
    return window;
}

// The window is made first, so that the state fills the document it shows.
template <typename Fill>
TfrmComposeMailHTML *showHtmlComposer(TDM1 &dm, const Settings &settings, QWidget *parent, Fill fill)
{
    auto window = std::make_unique<TfrmComposeMailHTML>(dm, settings, nullptr);
    window->setSignatureTexts(composerSignatureTexts());
    try {
        window->Open(fill(window->document()));
    } catch (const KorvoError &e) {
        QMessageBox::critical(parent, QStringLiteral("Compose HTML Mail"), e.message());
        return nullptr;
    }
    window->setRecipientPicker(composerRecipientPicker());
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!settings.profileFolder.isEmpty())
        keepWindowState(window.get(), settings.profileFolder);
    window->show();
    window->raise();
    window->activateWindow();
    return window.release();
}

} // namespace

void setComposerSignatureTexts(SignatureTextWindows *windows)
{
    composerSignatureTexts() = windows;
}

TfrmComposeMailHTML *openHtmlComposer(TDM1 &dm, const Settings &settings, ComposeMode mode, const QString &text,
                                      qint64 sourceMailId, QWidget *parent)
{
    const QString argument = mode == ComposeMode::MailtoText ? withoutScheme(text) : text;
    return showHtmlComposer(dm, settings, parent, [&](ComposeDocument &document) {
        return openHtmlComposeState(document, dm, settings, mode, argument, sourceMailId);
    });
}

TfrmComposeMailHTML *openHtmlComposerToList(TDM1 &dm, const Settings &settings, const QStringList &recipients,
                                            const QString &subject, RecipientField field, QWidget *parent)
{
    return showHtmlComposer(dm, settings, parent, [&](ComposeDocument &) {
        return openComposeStateToList(dm, recipients, subject, field);
    });
}

bool answerInHtml(const TDM1 &dm, const Settings &settings, qint64 mailId)
{
    if (settings.htmlEditorIsDefault)
        return true;
    const std::optional<MailRow> row = dm.LocateMessage(mailId);
    TMIMEMessage message;
    if (!row || !message.LoadFromFile(dm.messageFilePath(*row)))
        return false;
    return sourcePlainText(message).trimmed().isEmpty() && !message.GetHtmlText().trimmed().isEmpty();
}

TfrmComposeMail *openPlainComposer(TDM1 &dm, const Settings &settings, ComposeMode mode, const QString &text,
                                   bool wrap, qint64 sourceMailId, QWidget *parent)
{
    try {
        const QString argument = mode == ComposeMode::MailtoText ? withoutScheme(text) : text;
        return showComposer(dm, settings, openComposeState(dm, settings, mode, argument, wrap, sourceMailId));
    } catch (const KorvoError &e) {
        QMessageBox::critical(parent, QStringLiteral("Compose Mail"), e.message());
        return nullptr;
    }
}

TfrmComposeMail *openReplyComposer(TDM1 &dm, const Settings &settings, qint64 mailId, bool replyAll, QWidget *parent)
{
    return openPlainComposer(dm, settings, replyAll ? ComposeMode::ReplyAll : ComposeMode::Reply, QString(), true,
                             mailId, parent);
}

TfrmComposeMail *openForwardComposer(TDM1 &dm, const Settings &settings, qint64 mailId, QWidget *parent)
{
    return openPlainComposer(dm, settings, ComposeMode::Forward, QString(), true, mailId, parent);
}

TfrmComposeMail *openComposerToList(TDM1 &dm, const Settings &settings, const QStringList &recipients,
                                    const QString &subject, RecipientField field, QWidget *parent)
{
    try {
        return showComposer(dm, settings, openComposeStateToList(dm, recipients, subject, field));
    } catch (const KorvoError &e) {
        QMessageBox::critical(parent, QStringLiteral("Compose Mail"), e.message());
        return nullptr;
    }
}

void installComposer(TfrmMain &frmMain, TDM1 &dm)
{
    frmMain.hooks().openComposer = [&frmMain, &dm](IWindowFactory::Composer kind, ComposeMode mode,
                                                   const QString &text) {
        // The main window opens new messages, mailto texts and message files only.
        const ComposeMode opened =
            mode == ComposeMode::MailtoText || mode == ComposeMode::MessageFile ? mode : ComposeMode::NewMessage;
        if (kind == IWindowFactory::Composer::Html)
            openHtmlComposer(dm, frmMain.settings(), opened, text, -1, &frmMain);
        else
            openPlainComposer(dm, frmMain.settings(), opened, text, opened != ComposeMode::NewMessage, -1, &frmMain);
    };
    frmMain.hooks().reply = [&frmMain, &dm](qint64 mailId, bool replyAll) {
        if (answerInHtml(dm, frmMain.settings(), mailId))
            openHtmlComposer(dm, frmMain.settings(), replyAll ? ComposeMode::ReplyAll : ComposeMode::Reply, QString(),
                             mailId, &frmMain);
        else
            openReplyComposer(dm, frmMain.settings(), mailId, replyAll, &frmMain);
    };
    frmMain.hooks().forward = [&frmMain, &dm](qint64 mailId) {
        if (answerInHtml(dm, frmMain.settings(), mailId))
            openHtmlComposer(dm, frmMain.settings(), ComposeMode::Forward, QString(), mailId, &frmMain);
        else
            openForwardComposer(dm, frmMain.settings(), mailId, &frmMain);
    };
    frmMain.hooks().sendTo = [&frmMain, &dm](qint64 mailId) {
        SignatureTextWindows *texts = composerSignatureTexts();
        TfrmFastSend::Execute(dm, frmMain.settings(), texts ? texts->rules().get() : nullptr, mailId,
                              composerRecipientPicker(), &frmMain);
    };
    frmMain.hooks().composeToList = [&frmMain, &dm](const QStringList &recipients, const QString &subject,
                                                    RecipientField field) {
        if (frmMain.settings().htmlEditorIsDefault)
            openHtmlComposerToList(dm, frmMain.settings(), recipients, subject, field, &frmMain);
        else
            openComposerToList(dm, frmMain.settings(), recipients, subject, field, &frmMain);
    };
    composerRecipientPicker() = [&frmMain](QWidget *parent) {
        const auto &pick = frmMain.hooks().pickRecipient;
        return pick ? pick(parent) : QString();
    };
    frmMain.updateActions();
}
