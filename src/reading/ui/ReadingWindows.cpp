#include "reading/ui/ReadingWindows.h"

#include "reading/ui/MailFolderWindow.h"
#include "reading/ui/MessageView.h"
#include "rules/RuleActions.h"
#include "rules/Rules.h"
#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/WindowState.h"
#include "store/DM.h"
#include "store/ui/FoldersWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int FoldersWindowWidth = 180;
constexpr int FoldersWindowGap = 20;
constexpr int FolderWindowStep = 24;

// Whether the window-state component has a place for windows of this kind.
bool hasSavedPlacement(const QString &profileFolder, const QWidget *window)
{
    IniFile ini(QDir(profileFolder).filePath(QLatin1String(WindowStateFileName)));
    return !profileFolder.isEmpty() && ini.load()
        && ini.hasKey(QString::fromLatin1(window->metaObject()->className()), QStringLiteral("Left"));
}

} // namespace

ReadingWindows::ReadingWindows(TfrmMain &frmMain, TDM1 &dm, const Settings &settings)
    : QObject(&frmMain), m_frmMain(frmMain), m_dm(dm), m_settings(settings)
{
    connect(&dm, &TDM1::foldersChanged, this, &ReadingWindows::closeWindowsOfGoneFolders);
    connect(&dm, &TDM1::transferFinished, this, [this](int newMessages) { TransferFinished(newMessages); });
}

TfrmFolders *ReadingWindows::ShowFoldersWindow()
{
    if (!m_folders) {
        m_folders = new TfrmFolders(m_dm, &m_frmMain);
        m_folders->setWindowFlag(Qt::Window);
        m_folders->setAttribute(Qt::WA_DeleteOnClose);
        const QRect available = m_frmMain.screen() ? m_frmMain.screen()->availableGeometry() : QRect();
        const int top = available.top() + m_frmMain.frameGeometry().height() + FoldersWindowGap;
        m_folders->setGeometry(available.left(), top, FoldersWindowWidth,
                               std::max(m_folders->minimumHeight(), available.bottom() - top - FoldersWindowGap));
        connect(m_folders, &TfrmFolders::openFolderRequested, this, &ReadingWindows::OpenFolderWindow);
        if (const auto &panel = m_frmMain.hooks().contactsPanel)
            m_folders->setContactsPanel(panel(m_folders), m_settings.profileFolder);
        keepWindowState(m_folders, m_settings.profileFolder);
    }
    m_folders->show();
    m_folders->raise();
    m_folders->activateWindow();
    return m_folders;
}

TfrmMailFolder2 *ReadingWindows::OpenFolderWindow(int folderId)
{
    QPointer<TfrmMailFolder2> window = m_folderWindows.value(folderId);
    if (!window) {
        try {
            window = new TfrmMailFolder2(m_dm, m_settings, folderId, &m_frmMain);
        } catch (const KorvoError &e) {
            QMessageBox::critical(&m_frmMain, QStringLiteral("Korvo Mail"), e.message());
            return nullptr;
        }
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setRules(m_rules, m_sendContext);
        MainWindowHooks &hooks = m_frmMain.hooks();
        connect(window, &TfrmMailFolder2::replyRequested, this, [&hooks](qint64 id, bool all) {
            if (hooks.reply)
                hooks.reply(id, all);
        });
        connect(window, &TfrmMailFolder2::sendToRequested, this, [&hooks](qint64 id) {
            if (hooks.sendTo)
                hooks.sendTo(id);
        });
        connect(window, &TfrmMailFolder2::forwardRequested, this, [&hooks](qint64 id) {
            if (hooks.forward)
                hooks.forward(id);
        });
        connect(window, &TfrmMailFolder2::mailtoClicked, this, [&hooks](const QString &address) {
            if (hooks.openComposer)
                hooks.openComposer(IWindowFactory::Composer::Default, ComposeMode::MailtoText, address);
        });
        connect(window, &TfrmMailFolder2::newContactRequested, this, [&hooks, window](const QString &sender) {
            if (hooks.newContactFromSender)
                hooks.newContactFromSender(sender, window);
        });
        connect(window, &TfrmMailFolder2::editContactRequested, this, [&hooks, window](const QString &address) {
            if (hooks.editContactOfAddress)
                hooks.editContactOfAddress(address, window);
        });
        if (hooks.isContactAddress)
            window->messageView().setContactLookup(hooks.isContactAddress);
        if (!hasSavedPlacement(m_settings.profileFolder, window))
            placeBesideFolderTree(window);
        m_folderWindows.insert(folderId, window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void ReadingWindows::setRules(std::shared_ptr<TRulesExec> rules, std::function<RuleSendContext()> sendContext)
{
    m_rules = std::move(rules);
    m_sendContext = std::move(sendContext);
}

void ReadingWindows::placeBesideFolderTree(QWidget *window) const
{
    // Each further window a step down and to the right of the one before.
    const QRect available = m_frmMain.screen() ? m_frmMain.screen()->availableGeometry() : QRect();
    const int step = FolderWindowStep * int(m_folderWindows.size() % 8);
    const int left = available.left() + FoldersWindowWidth + FoldersWindowGap / 2 + step;
    const int top = available.top() + m_frmMain.frameGeometry().height() + FoldersWindowGap + step;
    window->move(left, top);
    window->resize(std::min(window->width(), std::max(window->minimumWidth(), available.right() - left)),
                   std::min(window->height(), std::max(window->minimumHeight(), available.bottom() - top)));
}

void ReadingWindows::closeWindowsOfGoneFolders()
{
    for (auto it = m_folderWindows.begin(); it != m_folderWindows.end();) {
        if (it.value() && m_dm.folderById(it.key())) {
            ++it;
            continue;
        }
        if (it.value())
            it.value()->close();
        it = m_folderWindows.erase(it);
    }
}

void ReadingWindows::TransferFinished(int newMessages)
{
    if (newMessages > 0 && m_settings.Receive.OpenInboxAfterDownload)
        OpenFolderWindow(m_dm.requiredFolderId(RequiredFolderKind::Inbox));
}

ReadingWindows *installReadingWindows(TfrmMain &frmMain, TDM1 &dm, const Settings &settings)
{
    auto *windows = new ReadingWindows(frmMain, dm, settings);
    frmMain.hooks().showFolders = [windows] { windows->ShowFoldersWindow(); };
    frmMain.updateActions();
    return windows;
}
