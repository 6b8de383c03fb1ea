#include "shell/ui/MainWindow.h"

#include "shell/AppController.h"
#include "shell/DataModuleInterface.h"
#include "shell/HelpTopics.h"
#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/ProfileFolder.h"
#include "shell/SysVar.h"
#include "shell/TipOfDay.h"
#include "shell/ui/ShowHelp.h"
#include "shell/ui/TipOfDayWindow.h"
#include "shell/ui/TrayIcon.h"
#include "shell/ui/WelcomeWizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>

Q_LOGGING_CATEGORY(lcMainWindow, "korvo.startup", QtWarningMsg)

namespace {


const QString ReportQuestionTail = QStringLiteral(
    "Do you want to send an error report?\n"
    "If you answer Yes, an e-mail will be created that you can view first.\n"
    "In order to send the mail, click the Send button\n"
    "Error reports are very helpful when tracing problems with the product.");

QIcon lampIcon(bool on)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(on ? QColor(40, 200, 40) : QColor(90, 90, 90));
    painter.setPen(Qt::black);
    painter.drawEllipse(2, 2, 12, 12);
    return QIcon(pixmap);
}

QIcon themeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

} // namespace

TfrmMain::TfrmMain(Settings &settings, QWidget *parent)
    : QMainWindow(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Korvo Mail"));
    m_defaultStyle = QApplication::style()->name();
    m_controller = std::make_unique<AppController>(*this, settings);

    createActions();
    createMenusAndToolbar();
    createStatusBar();

    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1024, 768);
    setFixedHeight(FixedHeight);
    resize(qMin(screen.width() - 4, 900), FixedHeight);
    move(2, 2);

    m_trayIcon = new KorvoTrayIcon(this);
    connect(m_trayIcon, &KorvoTrayIcon::newMailRequested, this, &TfrmMain::tbxItem2Click);
    connect(m_trayIcon, &KorvoTrayIcon::exitRequested, this, &TfrmMain::close);

    findChild<QAction *>(QStringLiteral("acWorkOffline"))->setChecked(m_settings.General.WorkOffLine);
    acWorkOfflineExecute();
    updateActions();
}

TfrmMain::~TfrmMain() = default;

QAction *TfrmMain::NewAction(const char *name, const QString &caption, void (TfrmMain::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void TfrmMain::createActions()
{
    NewAction("acNewMail", QStringLiteral("New mail message"), &TfrmMain::acNewMailExecute)
        ->setIcon(themeIcon("mail-message-new", QStyle::SP_FileIcon));
    NewAction("actNewMailHTML", QStringLiteral("New HTML mail"), &TfrmMain::actNewMailHTMLExecute);
    NewAction("TBXItem2", QStringLiteral("New mail message"), &TfrmMain::tbxItem2Click)
        ->setIcon(themeIcon("mail-message-new", QStyle::SP_FileIcon));
    NewAction("acFind", QStringLiteral("Find mail in folders"), &TfrmMain::acFindExecute)
        ->setIcon(themeIcon("edit-find", QStyle::SP_FileDialogContentsView));
    NewAction("acImport", QStringLiteral("Import..."), &TfrmMain::acImportExecute);
    NewAction("acBackup", QStringLiteral("Backup..."), &TfrmMain::acBackupExecute);
    NewAction("acRestore", QStringLiteral("Restore backup..."), &TfrmMain::acRestoreExecute);
    NewAction("acShowFolders", QStringLiteral("Show folders"), &TfrmMain::acShowFoldersExecute)
        ->setIcon(themeIcon("folder", QStyle::SP_DirIcon));
    NewAction("acPreviewMail", QStringLiteral("Preview mail on server"), &TfrmMain::acPreviewMailExecute)
        ->setIcon(themeIcon("document-preview", QStyle::SP_FileDialogDetailedView));
    QAction *offline = NewAction("acWorkOffline", QStringLiteral("Work offline"), &TfrmMain::acWorkOfflineExecute);
    offline->setCheckable(true);
    NewAction("acExit", QStringLiteral("Exit"), &TfrmMain::acExitExecute);
    NewAction("acSendReceive", QStringLiteral("Send and Receive"), &TfrmMain::acSendReceiveExecute)
        ->setIcon(themeIcon("mail-send-receive", QStyle::SP_BrowserReload));
    NewAction("acSend", QStringLiteral("Send"), &TfrmMain::acSendExecute);
    NewAction("acReceive", QStringLiteral("Receive"), &TfrmMain::acReceiveExecute);
    NewAction("acAccounts", QStringLiteral("Accounts"), &TfrmMain::acAccountsExecute);
    NewAction("acOptions", QStringLiteral("Options"), &TfrmMain::acOptionsExecute);
    NewAction("acAddressBook", QStringLiteral("Address book"), &TfrmMain::acAddressBookExecute)
        ->setIcon(themeIcon("x-office-address-book", QStyle::SP_FileDialogInfoView));
    NewAction("acRules", QStringLiteral("Rules"), &TfrmMain::acRulesExecute);
    NewAction("acOptDb", QStringLiteral("Optimize Database"), &TfrmMain::acOptDbExecute);
    NewAction("actRebuildDb", QStringLiteral("Rebuild database"), &TfrmMain::actRebuildDbExecute);
    NewAction("acBlacklistCheck", QStringLiteral("Blacklist check"), &TfrmMain::acBlacklistCheckExecute);
    NewAction("acHelp", QStringLiteral("Help"), &TfrmMain::acHelpExecute);
    NewAction("acAbout", QStringLiteral("About Korvo Mail..."), &TfrmMain::acAboutExecute);
    NewAction("acFlashOff", QStringLiteral("Flash off"), &TfrmMain::acFlashOffExecute)->setVisible(false);

    // The new-mail lamp on the toolbar; its picture blinks while the lamp runs.
    auto *flash = new QAction(lampIcon(false), QString(), this);
    flash->setObjectName(QStringLiteral("tbxFlash"));
    flash->setEnabled(false);
}

void TfrmMain::createMenusAndToolbar()
{
    const auto action = [this](const char *name) {
        return findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    };
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    file->addActions({action("acNewMail"), action("actNewMailHTML")});
    file->addSeparator();
    file->addActions({action("acImport"), action("acBackup"), action("acRestore")});
    file->addSeparator();
    file->addAction(action("acWorkOffline"));
    file->addSeparator();
    file->addAction(action("acExit"));

    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    tools->addActions({action("acAccounts"), action("acOptions"), action("acAddressBook"),
                       action("acRules"), action("acBlacklistCheck")});
    tools->addSeparator();
    tools->addActions({action("acOptDb"), action("actRebuildDb")});

    QMenu *actions = menuBar()->addMenu(QStringLiteral("&Actions"));
    actions->setObjectName(QStringLiteral("mnuActions"));
    actions->addActions({action("acSendReceive"), action("acSend"), action("acReceive"),
                         action("acPreviewMail")});
    actions->addSeparator();
    actions->addActions({action("acShowFolders"), action("acFind"), action("acFlashOff")});

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addActions({action("acHelp"), action("acAbout")});

    QToolBar *toolbar = addToolBar(QStringLiteral("Main"));
    toolbar->setObjectName(QStringLiteral("tbMain"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addActions({action("TBXItem2"), action("acSendReceive"), action("acPreviewMail"),
                         action("acShowFolders"), action("acAddressBook"), action("acFind")});
    toolbar->addSeparator();
    toolbar->addAction(action("tbxFlash"));
}

void TfrmMain::createStatusBar()
{
    m_statusPanel1 = new QLabel(this);
    m_statusPanel1->setObjectName(QStringLiteral("stPanel1"));
    m_statusPanel2 = new QLabel(this);
    m_statusPanel2->setObjectName(QStringLiteral("stPanel2"));
    m_statusPanel2->setMinimumWidth(80);
    statusBar()->addWidget(m_statusPanel1, 1);
    statusBar()->addPermanentWidget(m_statusPanel2);
    statusBar()->setSizeGripEnabled(false);
}

void TfrmMain::updateActions()
{
    const auto enable = [this](const char *name, bool on) {
        findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly)->setEnabled(on);
    };
    const bool store = m_controller->dataModule() != nullptr;
    enable("acNewMail", bool(m_hooks.openComposer));
    enable("actNewMailHTML", bool(m_hooks.openComposer));
    enable("TBXItem2", bool(m_hooks.openComposer));
    enable("acFind", bool(m_hooks.find));
    enable("acImport", bool(m_hooks.import));
    enable("acBackup", bool(m_hooks.backup));
    enable("acRestore", bool(m_hooks.restore));
    enable("acShowFolders", bool(m_hooks.showFolders));
    enable("acPreviewMail", store);
    enable("acSendReceive", store);
    enable("acSend", store);
    enable("acReceive", store);
    enable("acAccounts", bool(m_hooks.accounts));
    enable("acOptions", bool(m_hooks.options));
    enable("acAddressBook", bool(m_hooks.addressBook));
    enable("acRules", bool(m_hooks.rules));
    enable("acOptDb", bool(m_hooks.optimizeDatabase));
    enable("actRebuildDb", bool(m_hooks.rebuildDatabase));
    enable("acBlacklistCheck", bool(m_hooks.blacklistCheck));
    enable("acHelp", !helpPagePath(QStringLiteral("index")).isEmpty());
}

void TfrmMain::transferMessage(int code, int value)
{
    m_controller->transferMessage(code, value);
}

bool TfrmMain::isMainWindowVisible() const
{
    return isVisible();
}

void TfrmMain::applyMenuTheme(int index)
{
    const QStringList themes = QStyleFactory::keys();
    const QString theme = index >= 0 && index < themes.size() ? themes.at(index) : m_defaultStyle;
    if (theme.compare(QApplication::style()->name(), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(theme);
}

void TfrmMain::ShowFoldersWindow()
{
    if (m_hooks.showFolders)
        m_hooks.showFolders();
}

void TfrmMain::OpenComposer(Composer kind, ComposeMode mode, const QString &text)
{
    qCInfo(lcMainWindow).noquote() << "open composer" << int(kind) << int(mode) << text;
    if (kind == Composer::Default)
        kind = m_settings.htmlEditorIsDefault ? Composer::Html : Composer::Plain;
    if (m_hooks.openComposer)
        m_hooks.openComposer(kind, mode, text);
}

void TfrmMain::restoreApplication()
{
    qCInfo(lcMainWindow) << "restore";
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

bool TfrmMain::showWelcomeWizard()
{
    TfrmWizWelcome wizard(m_settings, m_hooks.accountWizard, this);
    wizard.exec();
    return wizard.wizardDone();
}

void TfrmMain::ShowTipOfDay()
{
    const QStringList tips = loadTips(QDir(ProgramFolder()).filePath(QLatin1String(TipFileName)));
    IniFile ini(m_settings.settingsFilePath());
    ini.load();
    const int index = nextTipIndex(ini.readInteger(QStringLiteral("TipOfDay"), QStringLiteral("LastTip"), -1),
                                   int(tips.size()));
    if (index < 0)
        return;
    try {
        writeSettingInteger(m_settings, QStringLiteral("TipOfDay"), QStringLiteral("LastTip"), index);
    } catch (const KorvoError &e) {
        // The next start shows the same tip again; nothing else depends on it.
        qCWarning(lcMainWindow).noquote() << e.message();
    }
    TfrmTipOfDay window(tips.at(index), this);
    window.exec();
    m_settings.General.ShowTipOfDay = window.moreTips();
    if (!window.moreTips()) {
        try {
            writeSettingBool(m_settings, QStringLiteral("General"), QStringLiteral("ShowTipOfDay"), false);
        } catch (const KorvoError &e) {
            QMessageBox::warning(this, windowTitle(), e.message());
        }
    }
}

bool TfrmMain::askSendBugReport(bool lastRun)
{
    const QString head = lastRun ? QStringLiteral("Korvo Mail caused an error when last executed.\n")
                                 : QStringLiteral("Korvo Mail has caused an error.\n");
    return QMessageBox::critical(this, QStringLiteral("Korvo Mail"), head + ReportQuestionTail,
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void TfrmMain::showLampPhase(bool on, bool running)
{
    auto *flash = findChild<QAction *>(QStringLiteral("tbxFlash"), Qt::FindDirectChildrenOnly);
    flash->setIcon(lampIcon(on));
    findChild<QAction *>(QStringLiteral("acFlashOff"), Qt::FindDirectChildrenOnly)->setVisible(running);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_closing = true;
        m_controller->Exit();
    }
    event->accept();
    qApp->quit();
}

void TfrmMain::acNewMailExecute()
{
    OpenComposer(Composer::Plain, ComposeMode::NewMessage, {});
}

void TfrmMain::actNewMailHTMLExecute()
{
    OpenComposer(Composer::Html, ComposeMode::NewMessage, {});
}

void TfrmMain::tbxItem2Click()
{
    OpenComposer(Composer::Default, ComposeMode::NewMessage, {});
}

void TfrmMain::acFindExecute()
{
    if (m_hooks.find)
        m_hooks.find();
}

void TfrmMain::acImportExecute()
{
    if (m_hooks.import)
        m_hooks.import();
}

void TfrmMain::acBackupExecute()
{
    if (m_hooks.backup)
        m_hooks.backup();
}

void TfrmMain::acRestoreExecute()
{
    if (m_hooks.restore)
        m_hooks.restore();
}

void TfrmMain::acShowFoldersExecute()
{
    ShowFoldersWindow();
}

void TfrmMain::acPreviewMailExecute()
{
    m_controller->PreviewMail();
}

void TfrmMain::acWorkOfflineExecute()
{
    const bool offline =
        findChild<QAction *>(QStringLiteral("acWorkOffline"), Qt::FindDirectChildrenOnly)->isChecked();
    m_controller->setWorkOffline(offline);
    m_statusPanel2->setText(offline ? QStringLiteral("Offline") : QString());
}

void TfrmMain::acExitExecute()
{
    close();
}

void TfrmMain::acSendReceiveExecute()
{
    m_controller->SendReceive(true, true);
}

void TfrmMain::acSendExecute()
{
    m_controller->SendReceive(true, false);
}

void TfrmMain::acReceiveExecute()
{
    m_controller->SendReceive(false, true);
}

void TfrmMain::acAccountsExecute()
{
    if (m_hooks.accounts)
        m_hooks.accounts();
}

void TfrmMain::acOptionsExecute()
{
    if (m_hooks.options && m_hooks.options() && m_hooks.loadActiveLanguages)
        m_hooks.loadActiveLanguages();
}

void TfrmMain::acAddressBookExecute()
{
    if (m_hooks.addressBook)
        m_hooks.addressBook();
}

void TfrmMain::acRulesExecute()
{
    if (m_hooks.rules)
        m_hooks.rules();
}

void TfrmMain::acOptDbExecute()
{
    if (!m_hooks.optimizeDatabase
        || QMessageBox::question(this, windowTitle(),
                                 QStringLiteral("Do you want to optimize the database?\n"
                                                "This may take a few minutes."))
               != QMessageBox::Yes)
        return;
    QTimer &timer = m_controller->mainTimer();
    const bool timerWasActive = timer.isActive();
    timer.stop();
    // The tables are closed under every other window.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            window->close();
    }
    QCoreApplication::processEvents();
    m_hooks.optimizeDatabase();
    ShowFoldersWindow();
    if (timerWasActive)
        timer.start();
}

void TfrmMain::actRebuildDbExecute()
{
    if (!m_hooks.rebuildDatabase
        || QMessageBox::question(this, windowTitle(),
                                 QStringLiteral("Are you sure you want to rebuild the database?\n"
                                                "If there are many mails, the rebuild may take several minutes."))
               != QMessageBox::Yes)
        return;
    QTimer &timer = m_controller->mainTimer();
    const bool timerWasActive = timer.isActive();
    timer.stop();
    // The hook waits for a run in progress to end first.
    m_hooks.rebuildDatabase();
    ShowFoldersWindow();
    if (timerWasActive)
        timer.start();
}

void TfrmMain::acBlacklistCheckExecute()
{
    if (m_hooks.blacklistCheck)
        m_hooks.blacklistCheck();
}

void TfrmMain::acHelpExecute()
{
    showHelpTopic(QStringLiteral("index"));
}

void TfrmMain::acAboutExecute()
{
    QMessageBox::about(this, QStringLiteral("About Korvo Mail"),
                       QStringLiteral("<b>Korvo Mail</b> %1<br>A mail client for one user.")
                           .arg(QCoreApplication::applicationVersion().toHtmlEscaped()));
}

void TfrmMain::acFlashOffExecute()
{
    m_controller->FlashOff();
}
