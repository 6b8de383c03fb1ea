#include "compose/ui/ComposerActions.h"
#include "compose/ui/FastSendWindow.h"

#include "compose/ui/ComposeMailWindow.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/WindowState.h"

#include <QMessageBox>

namespace {

// The caller hands the mailto text over with or without its scheme.
QString WithoutScheme(const QString &text)
{
    static const QLatin1String scheme("mailto:");
    return text.startsWith(scheme, Qt::CaseInsensitive) ? text.mid(scheme.size()) : text;
}

// The address book's picker that every composer of this process offers, once the main
// window is set up; empty before.
TfrmComposeMail::RecipientPicker &ComposerRecipientPicker()
{
    static TfrmComposeMail::RecipientPicker picker;
    return picker;
}

// A top-level window of its own: the main window's strip does not hold it.
TfrmComposeMail *ShowComposer(TDM1 &dm, const Settings &settings, const ComposeState &state)
{
    auto *window = new TfrmComposeMail(dm, settings, nullptr);
    window->setRecipientPicker(ComposerRecipientPicker());
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!settings.profileFolder.isEmpty())
        KeepWindowState(window, settings.profileFolder);
    window->Open(state);
    QObject::connect(window, &TfrmComposeMail::composeToRequested, window, [&dm, &settings](const QString &address) {
        OpenPlainComposer(dm, settings, ComposeMode::NewMessage, address, false);
    });
    window->show();
    return window;
}

} // namespace

TfrmComposeMail *OpenPlainComposer(TDM1 &dm, const Settings &settings, ComposeMode mode, const QString &text,
                                   bool wrap, qint64 sourceMailId, QWidget *parent)
{
    try {
        const QString argument = mode == ComposeMode::MailtoText ? WithoutScheme(text) : text;
        return ShowComposer(dm, settings, OpenComposeState(dm, settings, mode, argument, wrap, sourceMailId));
    } catch (const KorvoError &e) {
        QMessageBox::critical(parent, QStringLiteral("Compose Mail"), e.message());
        return nullptr;
    }
}

TfrmComposeMail *OpenReplyComposer(TDM1 &dm, const Settings &settings, qint64 mailId, bool replyAll, QWidget *parent)
{
    return OpenPlainComposer(dm, settings, replyAll ? ComposeMode::ReplyAll : ComposeMode::Reply, QString(), true,
                             mailId, parent);
}

TfrmComposeMail *OpenForwardComposer(TDM1 &dm, const Settings &settings, qint64 mailId, QWidget *parent)
{
    return OpenPlainComposer(dm, settings, ComposeMode::Forward, QString(), true, mailId, parent);
}

TfrmComposeMail *OpenComposerToList(TDM1 &dm, const Settings &settings, const QStringList &recipients,
                                    const QString &subject, RecipientField field, QWidget *parent)
{
    try {
        return ShowComposer(dm, settings, OpenComposeStateToList(dm, recipients, subject, field));
    } catch (const KorvoError &e) {
        QMessageBox::critical(parent, QStringLiteral("Compose Mail"), e.message());
        return nullptr;
    }
}

void InstallComposer(TfrmMain &frmMain, TDM1 &dm)
{
    frmMain.hooks().openComposer = [&frmMain, &dm](IWindowFactory::Composer, IWindowFactory::ComposeMode mode,
                                                   const QString &text) {
        switch (mode) {
        case IWindowFactory::MailtoText:
            OpenPlainComposer(dm, frmMain.settings(), ComposeMode::MailtoText, text, true, -1, &frmMain);
            break;
        case IWindowFactory::MessageFile:
            OpenPlainComposer(dm, frmMain.settings(), ComposeMode::MessageFile, text, true, -1, &frmMain);
            break;
        case IWindowFactory::NewMessage:
            OpenPlainComposer(dm, frmMain.settings(), ComposeMode::NewMessage, text, false, -1, &frmMain);
            break;
        }
    };
    frmMain.hooks().reply = [&frmMain, &dm](qint64 mailId, bool replyAll) {
        OpenReplyComposer(dm, frmMain.settings(), mailId, replyAll, &frmMain);
    };
    frmMain.hooks().forward = [&frmMain, &dm](qint64 mailId) {
        OpenForwardComposer(dm, frmMain.settings(), mailId, &frmMain);
    };
    frmMain.hooks().sendTo = [&frmMain, &dm](qint64 mailId) {
        TfrmFastSend::Execute(dm, frmMain.settings(), mailId, ComposerRecipientPicker(), &frmMain);
    };
    frmMain.hooks().composeToList = [&frmMain, &dm](const QStringList &recipients, const QString &subject,
                                                    int field) {
        const RecipientField target = field == 1 ? RecipientField::Cc : field == 2 ? RecipientField::Bcc
                                                                                   : RecipientField::To;
        OpenComposerToList(dm, frmMain.settings(), recipients, subject, target, &frmMain);
    };
    ComposerRecipientPicker() = [&frmMain](QWidget *parent) {
        const auto &pick = frmMain.hooks().pickRecipient;
        return pick ? pick(parent) : QString();
    };
    frmMain.UpdateActions();
}
