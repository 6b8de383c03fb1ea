#include "transport/ui/TransportWindows.h"

#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"
#include "transport/ui/AccountWizard.h"
#include "transport/ui/AccountsListWindow.h"
#include "transport/ui/PreviewMailDialog.h"
#include "transport/ui/AccountPropsDialog.h"
#include "transport/ui/TransferStatusWindow.h"
#include "mailflow/PreviewSpamCheck.h"
#include "mailflow/TransferStatus.h"
#include "spam/Blackhole.h"
#include "spam/Junksift.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLineEdit>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {

AccountWindowContext accountContextOf(TDM1 &dm, const Settings &settings)
{
    AccountWindowContext context;
    context.database = [&dm] { return dm.settingsConnection(); };
    context.keyFilePath = settings.profileFolder + PasswordProtector::defaultKeyFileName();
    context.settings = &settings;
    return context;
}

} // namespace

PreviewHitNames previewHitNamesOf(TDM1 &dm)
{
    auto blacklists = std::make_shared<SqlBlacklistHostTable>([&dm] { return dm.settingsConnection(); });
    return {[blacklists](int listId) { return blacklists->nameOf(listId); },
            [filters = spamFilterSettings()](int hitId) { return spamHitName(hitId, filters); }};
}

void installTransportWindows(TfrmMain &frmMain, TDM1 &dm, const Settings &settings, TransferHandOff &handOff,
                             std::function<std::shared_ptr<TransferHooks>()> hooksForRun)
{
    MainWindowHooks &hooks = frmMain.hooks();
    hooks.accounts = [&frmMain, &dm, &settings] {
        TfrmAccounts accounts(accountContextOf(dm, settings), [&dm] { dm.LoadAccountNames(); }, &frmMain);
        accounts.exec();
    };
    hooks.accountWizard = [&frmMain, &dm, &settings] {
        TfrmWizAccount wizard(accountContextOf(dm, settings), &frmMain);
        if (wizard.exec() != QDialog::Accepted)
            return false;
        // Mail of the new account must find it at once.
        dm.LoadAccountNames();
        return true;
    };

    auto *status = new TfrmRxTxStatus(&frmMain);
    QObject::connect(status, &TfrmRxTxStatus::abortRequested, &handOff, &TransferHandOff::abortTransfer);
    QObject::connect(&dm, &TDM1::transferStarted, status, [status](const TransferRequest &request) {
        status->Reset();
        if (request.showStatus)
            status->show();
    });
    QObject::connect(&dm, &TDM1::transferFinished, status, [status] {
        // With errors it stays open: its Error page lists them.
        if (!status->hasErrors())
            status->hide();
    });
    QObject::connect(
        &handOff, &TransferHandOff::transferStatus, status,
        [status, &frmMain](int code, qint64 value, const QString &text) {
            frmMain.transferMessage(code, int(value));
            status->TransferStatus(code, value, text);
        },
        Qt::QueuedConnection);
    QObject::connect(
        &handOff, &TransferHandOff::previewRequested, &frmMain,
        [&handOff, &frmMain, &dm, &settings, hooksForRun](bool withSpamCheck) {
            TfrmSelectMail dialog(handOff.headerList(), &frmMain);
            dialog.setHitNames(previewHitNamesOf(dm));
            // A preview because of the setting was checked before it came; the explicit
            // one is checked when the user asks.
            if (!withSpamCheck && hooksForRun)
                if (std::shared_ptr<TransferHooks> hooks = hooksForRun())
                    dialog.setSpamCheck([hooks, spamAction = settings.SPAM.Action](
                                            const THeaderList &headers, const std::function<bool()> &cancelled) {
                        return checkPreviewHeaders(*hooks, headers, spamAction, cancelled);
                    });
            dialog.exec();
            handOff.finishPreview();
        },
        Qt::QueuedConnection);
    frmMain.updateActions();
}

namespace {

const QStringList &wizardPages()
{
    static const QStringList pages{QStringLiteral("tsName"),        QStringLiteral("tsMailAddress"),
                                   QStringLiteral("tsServerType"),  QStringLiteral("tsServers"),
                                   QStringLiteral("tsAccountName"), QStringLiteral("tsConnection")};
    return pages;
}

const QStringList &accountPropsPages()
{
    static const QStringList pages{QStringLiteral("tsGeneral"), QStringLiteral("tsServers"),
                                   QStringLiteral("tsIncoming"), QStringLiteral("tsOutgoing"),
                                   QStringLiteral("tsConnection")};
    return pages;
}

void fillWizardUpTo(TfrmWizAccount &wizard, const QString &page)
{
    const auto fill = [&wizard](const char *edit, const QString &text) {
        if (auto *line = wizard.findChild<QLineEdit *>(QLatin1String(edit)))
            line->setText(text);
    };
    fill("edUserName", QStringLiteral("Robin Example"));
    fill("edMailAddress", QStringLiteral("robin@example.org"));
    fill("edPOPServer", QStringLiteral("mail.example.org"));
    fill("edPOPAccount", QStringLiteral("robin"));
    fill("edSMTPServer", QStringLiteral("mail.example.org"));
    fill("edAccountName", QStringLiteral("Example mail"));
    auto *next = wizard.findChild<QAbstractButton *>(QStringLiteral("btnNext"));
    for (qsizetype i = 0; next && i < wizardPages().indexOf(page); ++i)
        next->click();
}

THeaderData sampleHeader(const QString &from, const QString &subject, qint64 size, TTransferAction action,
                         int daysAgo)
{
    THeaderData header;
    header.FromText = from;
    header.ToText = QStringLiteral("Robin Example <robin@example.org>");
    header.SubjectText = subject;
    header.Size = size;
    header.Action = action;
    header.Date = QDateTime::currentDateTime().addDays(-daysAgo);
    return header;
}

} // namespace

QStringList transportScreenshotWindows()
{
    QStringList names;
    for (const QString &page : accountPropsPages())
        names << QStringLiteral("frmAccountProps/") + page;
    for (const QString &page : wizardPages())
        names << QStringLiteral("frmWizAccount/") + page;
    return names << QStringLiteral("frmRxTxStatus") << QStringLiteral("frmSelectMail");
}

std::function<void()> transportScreenshotOpener(const QString &name, TfrmMain &frmMain, TDM1 &dm,
                                                const Settings &settings)
{
    const QString window = name.section(u'/', 0, 0);
    const QString page = name.section(u'/', 1);
    if (window == QLatin1String("frmAccountProps"))
        return [&frmMain, &dm, &settings, page] {
            const QList<AccountListRow> accounts = loadAccountList(dm.settingsConnection());
            if (accounts.isEmpty())
                return;
            TfrmAccountProps props(accountContextOf(dm, settings), accounts.first().id, &frmMain);
            auto *tabs = props.findChild<QTabWidget *>();
            if (QWidget *sheet = props.findChild<QWidget *>(page); tabs && sheet)
                tabs->setCurrentWidget(sheet);
            props.exec();
        };
    if (window == QLatin1String("frmWizAccount") && !page.isEmpty())
        return [&frmMain, &dm, &settings, page] {
            TfrmWizAccount wizard(accountContextOf(dm, settings), &frmMain);
            QTimer::singleShot(0, &wizard, [&wizard, page] { fillWizardUpTo(wizard, page); });
            wizard.exec();
        };
    if (window == QLatin1String("frmRxTxStatus"))
        return [&frmMain] {
            auto *status = frmMain.findChild<TfrmRxTxStatus *>();
            if (!status)
                return;
            status->Reset();
            status->show();
            // The codes as a run sends them, by number.
            const auto post = [status](TransferStatus code, qint64 value, const QString &text) {
                status->TransferStatus(int(code), value, text);
            };
            using enum TransferStatus;
            post(SendingStarts, 0, QString());
            post(SendCount, 0, QString());
            post(AccountStarts, 0, QStringLiteral("Example mail"));
            post(Connecting, 0, QString());
            post(HeaderCount, 42, QString());
            post(ReceivingMail, transferCountOf(42, 17), QString());
            post(BytesExpected, 48213, QString());
            post(MailSize, 48213,
                 QStringLiteral("Kim Sender <kim@example.net>\nMinutes of Tuesday's meeting"));
            post(BytesReceived, 20480, QString());
        };
    if (window == QLatin1String("frmSelectMail"))
        return [&frmMain] {
            THeaderList headers{
                sampleHeader(QStringLiteral("Kim Sender <kim@example.net>"), QStringLiteral("Minutes of Tuesday's meeting"),
                             4821, TTransferAction::taDownloadDelete, 0),
                sampleHeader(QStringLiteral("Newsletter <news@shop.example>"), QStringLiteral("This week's offers"),
                             88123, TTransferAction::taDelete, 1),
                sampleHeader(QStringLiteral("Alex Friend <alex@example.com>"), QStringLiteral("Photos from the trip"),
                             2457600, TTransferAction::taDownloadKeep, 2),
                sampleHeader(QStringLiteral("Build server <ci@example.org>"), QStringLiteral("Nightly build passed"),
                             1210, TTransferAction::taKeep, 3),
                sampleHeader(QStringLiteral("\"Prize desk\" <win@lottery.example>"), QStringLiteral("You have won!!!"),
                             3120, TTransferAction::taDownloadQuarantine, 3),
            };
            headers[1].StatusFlags |= MailStatus::Spam;
            headers[1].SpamHits = {AcceptedAddressesHitId};
            headers[4].StatusFlags |= MailStatus::Blacklist;
            headers[4].BlacklistId = 1;
            TfrmSelectMail dialog(headers, &frmMain);
            dialog.setHitNames({[](int) { return QStringLiteral("Example DNS blacklist"); },
                                [](int hitId) { return spamHitName(hitId, spamFilterSettings()); }});
            if (auto *grid = dialog.findChild<QTableView *>(QStringLiteral("gridOk")))
                grid->selectRow(4);
            dialog.exec();
        };
    return {};
}
