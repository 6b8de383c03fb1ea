/*
 * Brings one window on screen by name for a screenshot and lists the names that can be asked for.
 * A name is tried in turn against two special cases, the address book, the transport windows, the
 * table of openers and the options pages, and the first match decides what opens. The opening is
 * put off with a single-shot timer, so control returns to the caller at once and the work happens
 * in the event loop. Windows that need input first, the import wizard and the restore form, are
 * operated by a polling timer that finds them among the top-level widgets.
 */
#include "app/ScreenshotWindows.h"

#include "addressbook/ui/AddressBookActions.h"
#include "compose/Signatures.h"
#include "compose/TextSnippets.h"
#include "compose/ui/ComposeMailWindow.h"
#include "compose/ui/SignatureEditors.h"
#include "import/ui/ImportWindow.h"
#include "options/ui/BlacklistPropsDialog.h"
#include "options/ui/OptionsDialog.h"
#include "reading/ui/MailFolderWindow.h"
#include "reading/ui/MailPropertiesDialog.h"
#include "reading/ui/MailStatusDialog.h"
#include "reading/ui/OpenFileDialog.h"
#include "reading/ui/PictureViewer.h"
#include "reading/ui/ReadingWindows.h"
#include "rules/ActiveLanguages.h"
#include "rules/ui/RuleConditionDialog.h"
#include "rules/ui/RulePropsDialog.h"
#include "rules/ui/RulesWindow.h"
#include "shell/SysVar.h"
#include "spam/ui/SpamFiltersWindow.h"
#include "shell/ui/MainWindow.h"
#include "store/DM.h"
#include "store/ui/SelectFolders.h"
#include "transport/ui/TransportWindows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

using Opener = std::function<void(const ScreenshotContext &)>;

// Every window is opened after the first tick of the shown main window has brought up the
// folder windows, so that the window asked for is on top of them.
constexpr int ScreenshotOpenDelayMs = 1000;

// Shows the Inbox's folder window and hands it back, so that an opener can use it as the parent of
// the window it shows.
TfrmMailFolder2 *openInbox(const ScreenshotContext &c)
{
    return c.readingWindows.OpenFolderWindow(c.dm.requiredFolderId(RequiredFolderKind::Inbox));
}

// A picture to show in the picture viewer: a gradient with a caption, in the profile's
// temporary files.
QString samplePicture(const ScreenshotContext &c)
{
    // A new QImage holds uninitialised pixels. The gradient fill below covers the whole rectangle,
    // so nothing of them is left in the picture.
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient runs from corner to corner, so its end point has to follow the image size if
    // that changes.
    QLinearGradient gradient(0, 0, 640, 400);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(240, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(28);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Holiday 2026"));
    // Painting ends before the image is saved, so the file is written from a finished picture with
    // no painter active on it.
    painter.end();
    // The name is fixed, so a later call overwrites the picture instead of adding another.
    const QString path = QDir(c.settings.profileFolder).filePath(QStringLiteral("screenshot-picture.png"));
    image.save(path);
    return path;
}

// Each window by its object name, in the order --all shows them; no opener: the start-up
// shows it. The options pages come after these.
const std::vector<std::pair<QString, Opener>> &Openers()
{
    // Built on the first call and shared afterwards. The first entry whose name matches is used,
    // and an entry with nullptr counts as a known name for which nothing has to be opened.
    static const std::vector<std::pair<QString, Opener>> openers{
        {QStringLiteral("frmMain"), nullptr},
        {QStringLiteral("frmWizWelcome"), nullptr},
        {QStringLiteral("frmTipOfDay"), nullptr},
        {QStringLiteral("frmFolders"), [](const ScreenshotContext &c) { c.frmMain.hooks().showFolders(); }},
        {QStringLiteral("frmMailFolder2"), [](const ScreenshotContext &c) { openInbox(c); }},
        {QStringLiteral("frmMailStatus"),
         [](const ScreenshotContext &c) {
             TfrmMailFolder2 *inbox = openInbox(c);
             QList<qint64> ids;
             for (const MailRow &row : c.dm.folderMessages(c.dm.requiredFolderId(RequiredFolderKind::Inbox), 3))
                 ids << row.id;
             TfrmMailStatus::run(c.dm, ids, inbox);
         }},
        {QStringLiteral("frmMailProperties"),
         [](const ScreenshotContext &c) {
             TfrmMailFolder2 *inbox = openInbox(c);
             const QList<MailRow> newest = c.dm.folderMessages(c.dm.requiredFolderId(RequiredFolderKind::Inbox), 1);
             // With no message there is nothing to show properties of, and first() must not be
             // called on an empty list.
             if (inbox && !newest.isEmpty())
                 TfrmMailProperties::run(c.dm, newest.first().id, inbox);
         }},
        {QStringLiteral("frmOpenFile"), [](const ScreenshotContext &c) { TfrmOpenFile::ask(true, openInbox(c)); }},
        {QStringLiteral("frmViewPicture"),
         [](const ScreenshotContext &c) {
             // Qt::Window makes the viewer a window of its own although it has a parent, and
             // WA_DeleteOnClose frees it when it is closed. It is shown only if run() accepts the
             // picture.
             auto *viewer = new TfrmViewPicture(openInbox(c));
             viewer->setAttribute(Qt::WA_DeleteOnClose);
             viewer->setWindowFlag(Qt::Window);
             if (viewer->run(samplePicture(c), QStringLiteral("holiday.png")))
                 viewer->show();
         }},
        {QStringLiteral("frmAccounts"), [](const ScreenshotContext &c) { c.frmMain.hooks().accounts(); }},
        {QStringLiteral("frmWizAccount"), [](const ScreenshotContext &c) { c.frmMain.hooks().accountWizard(); }},
        {QStringLiteral("frmAddressBook"), [](const ScreenshotContext &c) { c.frmMain.hooks().addressBook(); }},
        {QStringLiteral("frmComposeMail"),
         [](const ScreenshotContext &c) {
             c.frmMain.hooks().openComposer(IWindowFactory::Composer::Plain, ComposeMode::NewMessage, QString());
         }},
        // The signature/text window as "Signature/Text" opens it over a new message.
        {QStringLiteral("frmSelectSigText"),
         [](const ScreenshotContext &c) {
             c.frmMain.hooks().openComposer(IWindowFactory::Composer::Plain, ComposeMode::NewMessage, QString());
             // The composer is looked up among the top-level widgets, so it must exist by the time
             // openComposer returns. The action is triggered in each composer that is open and has
             // it.
             for (QWidget *widget : QApplication::topLevelWidgets())
                 if (auto *composer = qobject_cast<TfrmComposeMail *>(widget))
                     if (auto *action = composer->findChild<QAction *>(QStringLiteral("acInsSigText")))
                         action->trigger();
         }},
        {QStringLiteral("frmSignatureEdit"),
         [](const ScreenshotContext &c) {
             const QList<Signature> signatures = loadSignatures(c.dm.settingsConnection());
             // With signatures stored, the first one is edited: a first id of 4 gives the
             // arguments false and 4. With none stored they are true and -1, which also avoids
             // first() on an empty list.
             TfrmSignatureEdit::Edit(c.dm.settingsConnection(), signatures.isEmpty(),
                                     signatures.isEmpty() ? -1 : signatures.first().id, &c.frmMain);
         }},
        {QStringLiteral("frmTextEdit"),
         [](const ScreenshotContext &c) {
             const QList<TextSnippet> texts = loadTextSnippets(c.dm.settingsConnection());
             // The same choice as for signatures: the first stored text, or true and -1 when there
             // is none.
             TfrmTextEdit::Edit(c.dm.settingsConnection(), texts.isEmpty(), texts.isEmpty() ? -1 : texts.first().id,
                                QString(), &c.frmMain);
         }},
        // KORVOMAIL_SCREENSHOT_REPLY_TO names a stored message to answer instead.
        {QStringLiteral("frmComposeMailHTML"),
         [](const ScreenshotContext &c) {
             const MainWindowHooks &hooks = c.frmMain.hooks();
             // An unset variable, text that is no number and a number too large for an int are all
             // read as 0, so they lead to the empty composer. "42" answers message 42.
             if (const qint64 id = qEnvironmentVariableIntValue("KORVOMAIL_SCREENSHOT_REPLY_TO"); id > 0)
                 hooks.reply(id, false);
             else
                 hooks.openComposer(IWindowFactory::Composer::Html, ComposeMode::NewMessage, QString());
         }},
        {QStringLiteral("frmFind"), [](const ScreenshotContext &c) { c.frmMain.hooks().find(); }},
        {QStringLiteral("frmImport"), [](const ScreenshotContext &c) { c.frmMain.hooks().import(); }},
        {QStringLiteral("frmBackup"), [](const ScreenshotContext &c) { c.frmMain.hooks().backup(); }},
        {QStringLiteral("frmRestore"), [](const ScreenshotContext &c) { c.frmMain.hooks().restore(); }},
        {QStringLiteral("frmBlacklistCheck"), [](const ScreenshotContext &c) { c.frmMain.hooks().blacklistCheck(); }},
        {QStringLiteral("frmSpamFilters"),
         [](const ScreenshotContext &c) { TfrmSpamFilters(c.settings.profileFolder, &c.frmMain).exec(); }},
        {QStringLiteral("frmBlacklistProps"),
         [](const ScreenshotContext &c) {
             // A made-up row, so the form has something to show whatever the profile holds. It
             // lives on the stack and ends with this call.
             BlacklistRow row;
             row.name = QStringLiteral("Example blacklist");
             row.address = QStringLiteral("bl.example.org");
             row.url = QStringLiteral("https://bl.example.org/");
             row.blockCount = 12;
             TfrmBlacklistProps::Edit(&c.frmMain, &row);
         }},
        {QStringLiteral("frmRules"), [](const ScreenshotContext &c) { c.frmMain.hooks().rules(); }},
        {QStringLiteral("frmRuleProps"),
         [](const ScreenshotContext &c) {
             // exec() returns only when the dialog is closed, so the local repository outlives the
             // dialog that uses it.
             RuleRepository repository(c.dm.settingsConnection());
             TfrmRuleProps(c.dm, repository, -1, LoadActiveLanguages(c.settings.profileFolder), &c.frmMain).exec();
         }},
        {QStringLiteral("frmRuleCondition"),
         [](const ScreenshotContext &c) {
             TfrmRuleCondition(LoadActiveLanguages(c.settings.profileFolder), &c.frmMain).exec();
         }},
        // The several-folders form, as the find window's "Browse..." opens it.
        {QStringLiteral("frmSelectFolders"),
         [](const ScreenshotContext &c) {
             // The selection starts with the Inbox. The form gets the list's address, but what it
             // leaves there is dropped, as only the picture matters.
             QList<int> folders{c.dm.requiredFolderId(RequiredFolderKind::Inbox)};
             TfrmSelectFolders::selectSeveral(c.dm, &folders, &c.frmMain);
         }},
        {QStringLiteral("frmOptions"), [](const ScreenshotContext &c) { c.frmMain.hooks().options(); }},
    };
    return openers;
}

// The options pages by their own names, shown in the dialog as the Signatures and Texts
// choosers open it.
const QStringList &optionsPages()
{
    // The position in this list is cast to TfrmOptions::Page when a page is opened, so the order
    // has to match that enum. tsSpam, for example, stands at index 7 and opens as Page(7).
    static const QStringList pages{QStringLiteral("tsGeneral"), QStringLiteral("tsReceive"),
                                   QStringLiteral("tsMailView"), QStringLiteral("tsCompose"),
                                   QStringLiteral("tsSignatures"), QStringLiteral("tsTexts"),
                                   QStringLiteral("tsSpelling"), QStringLiteral("tsSpam"),
                                   QStringLiteral("tsBlacklists"), QStringLiteral("tsNetwork"),
                                   QStringLiteral("tsDatabase")};
    return pages;
}

// Drives a window of the kind `windowName` once it is on screen: `step` is called every
// tenth of a second with it until it returns true.
void driveWindowWhenShown(const QString &windowName, std::function<bool(QWidget &)> step)
{
    // The timer has no parent and keeps ticking until the step reports that it is done.
    auto *timer = new QTimer;
    // The step is held by this connection, so a step that counts its calls keeps its count from
    // one tick to the next.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, windowName, step] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == windowName && window->isVisible() && step(*window)) {
                // deleteLater instead of delete, because this code runs inside the timer's own
                // signal and the lambda belongs to its connection. Returning at once keeps the
                // finished step from being called for a second window of that name.
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start(100);
}

// An import wizard page for scripts/screenshot ("frmImport/tsOE2"): its source is chosen on
// the start page and Next pressed until the page shows. The lists fill from the places the
// wizard offers in $HOME; the raw files are $HOME's *.eml files, the Outlook Express
// folder files are looked for in $HOME/OE.
// The import wizard's pages in their order, each with the row of the source that leads to it.
const std::vector<std::pair<QString, int>> &importPages()
{
    // The number is the row selected in the wizard's source list, so it has to follow any change
    // in that list's order. Pages of one source share a row: tsOE1, tsOE2 and tsOE3 all use row 3.
    static const std::vector<std::pair<QString, int>> pages{
        {QStringLiteral("tsStart"), 0},       {QStringLiteral("tsEML1"), 0},        {QStringLiteral("tsEML2"), 0},
        {QStringLiteral("ts822Mailbox1"), 2}, {QStringLiteral("ts822Mailbox2"), 2}, {QStringLiteral("tsOE1"), 3},
        {QStringLiteral("tsOE2"), 3},         {QStringLiteral("tsOE3"), 3},         {QStringLiteral("tsMaildir1"), 4},
        {QStringLiteral("tsMaildir2"), 4},    {QStringLiteral("tsContacts"), 5}};
    return pages;
}

// Arranges for the import wizard to be paged forward to the given page, but does not open the
// wizard. An unknown page arranges nothing, so the wizard then stays where it opens.
void showImportPage(const QString &page)
{
    const auto &pages = importPages();
    const auto source = std::find_if(pages.begin(), pages.end(), [&page](const auto &entry) { return entry.first == page; });
    if (source == pages.end())
        return;
    // Each tick presses Next at most once and leaves the check of the new page to the following
    // tick. The row is copied because the lambda runs long after this function has returned.
    driveWindowWhenShown(QStringLiteral("frmImport"), [page, row = source->second, steps = 0](QWidget &window) mutable {
        auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("pcImport"));
        auto *next = window.findChild<QAbstractButton *>(QStringLiteral("btnNext"));
        // The page is compared before the counter goes up, so a wizard already on the page is left
        // untouched. Next is pressed five times at most: the sixth tick raises steps to 6 and
        // gives up, which keeps a wizard that refuses to move on from being clicked without end.
        if (!pages || !next || pages->currentWidget()->objectName() == page || ++steps > 5)
            return true;
        // All input is filled in before the first Next, once only. Pages of the stacked widget
        // exist while hidden, so findChild reaches the fields of later pages too.
        if (steps == 1) {
            window.findChild<QListWidget *>(QStringLiteral("lbImportSources"))->setCurrentRow(row);
            const QDir home = QDir::home();
            QStringList files;
            // entryList gives bare file names, so each is joined to the home folder. Sorting by
            // name keeps the list the same from one picture to the next.
            for (const QString &name : home.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
                files << home.filePath(name);
            if (auto *list = window.findChild<ImportFileList *>(QStringLiteral("vstImportEML")))
                list->addPaths(files);
            if (auto *edit = window.findChild<QLineEdit *>(QStringLiteral("edOEPath")))
                edit->setText(home.filePath(QStringLiteral("OE")));
            if (auto *edit = window.findChild<QLineEdit *>(QStringLiteral("edEMLDestFolder")))
                edit->setText(QStringLiteral("Inbox"));
        }
        next->click();
        return false;
    });
}

} // namespace

QStringList screenshotWindowNames()
{
    // Put together from the same tables that openWindowForScreenshot searches, so an entry added
    // to one of them is listed here as well.
    QStringList names;
    for (const auto &[name, opener] : Openers())
        names << name;
    // Options pages are listed by their bare names, such as "tsSpam", while import pages get the
    // "frmImport/" prefix that selects their own branch when opened.
    names << transportScreenshotWindows() << addressBookScreenshotWindows() << optionsPages();
    for (const auto &[page, source] : importPages())
        names << QStringLiteral("frmImport/") + page;
    // This name stands in no table, as it is handled by a branch of its own, and so is added by
    // hand.
    return names << QStringLiteral("msgReplaceFiles");
}

// The order of the tests matters: the first two branches and the address book return early, and
// the later lookups run only while no opener has been found. A name that nothing matches, or one
// the start-up shows itself, schedules nothing.
void openWindowForScreenshot(const ScreenshotContext &context, const QString &name)
{
    const MainWindowHooks &hooks = context.frmMain.hooks();
    // The question a restore asks before it replaces files: a backup of $HOME/backup.zip
    // restored into $HOME/restored, which already holds it.
    if (name == QLatin1String("msgReplaceFiles")) {
        // Polling starts at once while the form opens a second later, so roughly the first ten
        // ticks find no window and do nothing.
        driveWindowWhenShown(QStringLiteral("frmRestore"), [](QWidget &window) {
            window.findChild<QLineEdit *>(QStringLiteral("edArchive"))->setText(QDir::home().filePath(QStringLiteral("backup.zip")));
            window.findChild<QLineEdit *>(QStringLiteral("edFolder"))->setText(QDir::home().filePath(QStringLiteral("restored")));
            // The click is queued instead of made here. The step can then return and end the
            // polling before the click opens anything that waits for an answer.
            QTimer::singleShot(0, window.findChild<QAbstractButton *>(QStringLiteral("btnOK")), &QAbstractButton::click);
            return true;
        });
        QTimer::singleShot(ScreenshotOpenDelayMs, &context.frmMain, hooks.restore);
        return;
    }
    if (name.startsWith(QLatin1String("frmImport/"))) {
        // Takes what follows the first slash: "frmImport/tsOE2" gives "tsOE2".
        showImportPage(name.section(QLatin1Char('/'), 1));
        QTimer::singleShot(ScreenshotOpenDelayMs, &context.frmMain, hooks.import);
        return;
    }
    if (addressBookScreenshotWindows().contains(name)) {
        // The context is captured by value because the caller may pass a temporary. Its members
        // are references, so the objects behind them still have to be alive when the timer fires.
        // With the main window as receiver, the call is dropped if that window is gone.
        QTimer::singleShot(ScreenshotOpenDelayMs, &context.frmMain, [context, name] {
            openAddressBookWindowForScreenshot(context.frmMain, context.contacts, name);
        });
        return;
    }
    // An empty function means that no opener has been found yet. The two lookups below test for
    // that, so a transport window takes precedence over them.
    std::function<void()> open = transportScreenshotOpener(name, context.frmMain, context.dm, context.settings);
    // "frmOptions/tsSpam" opens as tsSpam does and is taken as the whole dialog.
    const QString key = name.startsWith(QLatin1String("frmOptions/")) ? name.section(u'/', 1) : name;
    // The opener is copied into the lambda under its own name, since a structured binding cannot
    // be captured directly in C++17.
    for (const auto &[windowName, opener] : Openers())
        if (!open && windowName == key && opener)
            open = [context, opener = opener] { opener(context); };
    // indexOf gives -1 for a name that is no options page, and this must not reach the cast to
    // Page.
    if (const qsizetype page = optionsPages().indexOf(key); !open && page >= 0)
        open = [context, page] { ShowOptionsPage(context.frmMain, context.dm, context.settings, TfrmOptions::Page(page)); };
    if (open)
        QTimer::singleShot(ScreenshotOpenDelayMs, &context.frmMain, open);
}
