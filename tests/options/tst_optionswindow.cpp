// The Options dialog driven by keys and clicks: what OK stores is read back by a new start,
// Cancel stores none of it, and the lists and the database page do what their buttons say.
#include "common/StoreFixture.h"
#include "options/DatabaseSwitch.h"
#include "options/DictionaryDownload.h"
#include "options/ui/BlacklistPropsDialog.h"
#include "options/ui/OptionsDialog.h"
#include "spam/ui/SpamFiltersWindow.h"
#include "rules/ActiveLanguages.h"
#include "shell/SysVar.h"
#include "store/StoreSchema.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

// Must be called before the click that opens the window: a window run with exec() blocks the test,
// and only a timer still fires inside its event loop. Each call needs one modal T to appear;
// without it the timer keeps polling and would act on the next T, even in a later test.
template <typename T>
void whenModal(std::function<void(T *)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        // A tick may come before the window is up, or while a modal window of another type is
        // active; the poll then goes on.
        if (!w || !w->isVisible())
            return;
        // Makes the action run once. Not a plain delete, because the timer is still emitting the
        // signal that runs this handler.
        poll->deleteLater();
        act(w);
    });
    poll->start();
}

// Searches all levels below parent, by object name and type together. A wrong name or type gives a
// warning and null, and callers use the result unchecked, so both must match the dialog.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qWarning("no control %s", name);
    return w;
}

// The mouse events are delivered before this returns, so any window the button runs with exec()
// has closed by then. Whatever answers that window has to be set up with whenModal first.
void click(QWidget *parent, const char *name)
{
    QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

// A profile with its settings file, as the program leaves it at start.
struct Profile
{
    // Declared before settings, whose initializer uses it; members are built in this order.
    FreshProfile dir;
    Settings settings = settingsFor(dir);

    Profile() { LoadSettings(settings); }
    // The name is appended without a separator, so profileFolder has to end in a slash.
    QString path(const char *name) const { return settings.profileFolder + QLatin1String(name); }
};

// The marker tells a file that can't be opened from an empty one, so a test can compare for
// absence with the same QCOMPARE as for content.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Goes to a page with the arrow keys in the page list.
void goToPage(TfrmOptions &dialog, int page)
{
    auto *pages = child<QListWidget>(&dialog, "lstPages");
    pages->setFocus();
    // Home makes the count absolute whatever row was current: for page 3 it goes to row 0, then
    // three Downs reach row 3. The page values must therefore follow the order of the list.
    QTest::keyClick(pages, Qt::Key_Home);
    for (int i = 0; i < page; ++i)
        QTest::keyClick(pages, Qt::Key_Down);
    // A failed check returns from this helper only; the calling test is marked as failed but goes
    // on.
    QCOMPARE(int(dialog.currentPage()), page);
}

// Makes a language count as installed with two empty files: "sv_SE" gives sv_SE.dic and sv_SE.aff.
// That is enough for tests that look at the page and never spell a word.
void installDictionary(const QString &profileFolder, const char *name)
{
    const QString folder = profileDictionaryFolder(profileFolder);
    // Succeeds when the folder is already there, so several languages can be installed one after
    // the other.
    QDir().mkpath(folder);
    for (const char *extension : {".dic", ".aff"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name) + QLatin1String(extension));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

// Checks a language's box with the space key.
void checkLanguage(TfrmOptions &dialog, const QString &caption)
{
    auto *list = child<QTreeWidget>(&dialog, "vstLanguages");
    const QList<QTreeWidgetItem *> found = list->findItems(caption, Qt::MatchExactly, 0);
    QVERIFY(!found.isEmpty());
    list->setFocus();
    // The box is in column 1, and the space key toggles the box of the current cell, so the column
    // matters as much as the row.
    list->setCurrentItem(found.first(), 1);
    QTest::keyClick(list, Qt::Key_Space);
    // Space toggles, so the language must start unchecked; a second call for it would clear the
    // box and fail here.
    QCOMPARE(found.first()->checkState(1), Qt::Checked);
}

// Adds one server through the properties dialog. The answer is prepared first, since the click on
// the New button returns only after that dialog has been filled in and closed.
void newBlacklistServer(TfrmOptions &dialog, const QString &name, const QString &address)
{
    whenModal<TfrmBlacklistProps>([name, address](TfrmBlacklistProps *d) {
        QTest::keyClicks(child<QLineEdit>(d, "edName"), name);
        QTest::keyClicks(child<QLineEdit>(d, "edAddress"), address);
        click(d, "btnOK");
    });
    click(&dialog, "btnBlNew");
}

} // namespace

// Qt Test runs each private slot as a test. Every one builds its own Profile and StoreFixture, so
// none depends on what another stored. Where the dialog sits in an inner block, it is destroyed
// before the stored state is read, so the result can't come from a dialog still open.
class TestOptionsWindow : public QObject
{
    Q_OBJECT

private slots:
    void okIsReadBackAfterARestart();
    void cancelStoresNothing();
    void activeLanguagesOnOk();
    void blacklistServersAddedAndDeleted();
    void blacklistServerEditedInItsRow();
    void spamConditionsOpenTheSpamFilters();
    void signatureOrderAndDefaultOnOk();
    void signatureEditorsKeepThePendingOrder();
    void textDeletionSurvivesCancel();
    void applyChangesNowChecksTheFolderFirst();
};

// Changes a check box, a number and a text on two pages, then loads the file into a second
// Settings object, so values held only in memory would not pass.
void TestOptionsWindow::okIsReadBackAfterARestart()
{
    Profile profile;
    StoreFixture store;
    // The click below toggles, so it turns the interval on only if it starts off.
    QVERIFY(!profile.settings.Receive.DownloadOnInterval);
    {
        TfrmOptions dialog(profile.settings, *store.dm, nullptr);
        dialog.show();
        goToPage(dialog, TfrmOptions::Receive);
        auto *every = child<QCheckBox>(&dialog, "cbEvery");
        auto *minutes = child<QSpinBox>(&dialog, "edMinutes");
        QVERIFY(!minutes->isEnabled());
        // Aims at the indicator near the left edge. The default is the centre of the widget, which
        // a check box ignores when its label ends before that point.
        QTest::mouseClick(every, Qt::LeftButton, {}, QPoint(5, every->height() / 2));
        QVERIFY(minutes->isEnabled());
        minutes->setFocus();
        // Selects the present number so that 42 replaces it instead of being typed into it.
        QTest::keyClick(minutes, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(minutes, QStringLiteral("42"));
        goToPage(dialog, TfrmOptions::Compose);
        auto *prefix = child<QLineEdit>(&dialog, "edReplyPrefix");
        prefix->selectAll();
        QTest::keyClicks(prefix, QStringLiteral("AW"));
        click(&dialog, "btnOK");
        QVERIFY(!dialog.isVisible());
    }
    // A new start reads the same profile.
    Settings restarted;
    // Only the folder is given; everything compared below has to come from the file.
    restarted.profileFolder = profile.settings.profileFolder;
    LoadSettings(restarted);
    QVERIFY(restarted.Receive.DownloadOnInterval);
    QCOMPARE(restarted.Receive.DownloadInterval, 42);
    QCOMPARE(restarted.ComposeMail.ReplySubjectPrefix, QStringLiteral("AW"));
    // What the dialog did not touch is as it was.
    QCOMPARE(restarted.Database.MailPath, profile.settings.Database.MailPath);
    QCOMPARE(restarted.General.WorkOffLine, profile.settings.General.WorkOffLine);
    // Also a theme index that this desktop's list does not have, and the keys a new file
    // does not hold.
    QCOMPARE(restarted.General.MenuTheme, profile.settings.General.MenuTheme);
    QCOMPARE(restarted.MailView.AllAttachments, profile.settings.MailView.AllAttachments);
    QCOMPARE(restarted.MailView.AllowHTMLDownload, profile.settings.MailView.AllowHTMLDownload);
}

void TestOptionsWindow::cancelStoresNothing()
{
    Profile profile;
    StoreFixture store;
    // Without a dictionary Swedish would have no box to check.
    installDictionary(profile.settings.profileFolder, "sv_SE");
    // Taken after Profile has loaded its settings and before the dialog exists, so any later
    // difference is the dialog's doing.
    const QByteArray before = fileBytes(profile.path(SettingsFileName));
    {
        TfrmOptions dialog(profile.settings, *store.dm, nullptr);
        dialog.show();
        goToPage(dialog, TfrmOptions::General);
        QTest::mouseClick(child<QCheckBox>(&dialog, "cbShowTip"), Qt::LeftButton, {}, QPoint(5, 5));
        goToPage(dialog, TfrmOptions::Spelling);
        checkLanguage(dialog, QStringLiteral("Swedish"));
        // Escape rejects a QDialog, the same way out as Cancel.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }
    // Comparing bytes also catches a file rewritten with equal values in another form.
    QCOMPARE(fileBytes(profile.path(SettingsFileName)), before);
    // Checking a language must not create its file before OK, not even an empty one.
    QCOMPARE(fileBytes(profile.path(ActiveLanguagesFileName)), QByteArray("<missing>"));
}

void TestOptionsWindow::activeLanguagesOnOk()
{
    Profile profile;
    StoreFixture store;
    installDictionary(profile.settings.profileFolder, "en_US");
    installDictionary(profile.settings.profileFolder, "sv_SE");
    {
        TfrmOptions dialog(profile.settings, *store.dm, nullptr);
        dialog.show();
        goToPage(dialog, TfrmOptions::Spelling);
        // A language without a dictionary has no box and offers the download.
        auto *list = child<QTreeWidget>(&dialog, "vstLanguages");
        list->setCurrentItem(list->findItems(QStringLiteral("Polish"), Qt::MatchExactly, 0).first());
        // Asks instead of assuming, so the next check holds either way: with a Polish dictionary
        // the button must be disabled, without one enabled.
        const bool polishInstalled = dictionaryPresent(12, profile.settings.profileFolder);
        QCOMPARE(child<QPushButton>(&dialog, "btnDownload")->isEnabled(), !polishInstalled);
        checkLanguage(dialog, QStringLiteral("English"));
        checkLanguage(dialog, QStringLiteral("Swedish"));
        // Swedish is now the current row and has a dictionary, so there is nothing to download.
        QVERIFY(!child<QPushButton>(&dialog, "btnDownload")->isEnabled());
        click(&dialog, "btnOK");
    }
    // One entry for each checked language, a colon and three digits, with no line end after the
    // last.
    QCOMPARE(fileBytes(profile.path(ActiveLanguagesFileName)), QByteArray(":005:016"));
}

// Mixes a stored row with two added in the dialog, then deletes one of each kind, so OK has to
// remove a row from the table and also leave out one that was new.
void TestOptionsWindow::blacklistServersAddedAndDeleted()
{
    Profile profile;
    StoreFixture store;
    const QSqlDatabase db = store.dm->settingsConnection();
    QSqlQuery q(db);
    // Inserted before the dialog is built, so that it is in the list as row 0; the two new servers
    // follow as rows 1 and 2.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"BlacklistHosts\" (\"Active\", \"Name\", \"Address\", \"BlockCount\") "
                                  "VALUES (1, 'Old', 'old.example.org', 7)")));
    {
        TfrmOptions dialog(profile.settings, *store.dm, nullptr);
        dialog.show();
        goToPage(dialog, TfrmOptions::Blacklists);
        newBlacklistServer(dialog, QStringLiteral("Spamhaus"), QStringLiteral("zen.example.org"));
        newBlacklistServer(dialog, QStringLiteral("Sorbs"), QStringLiteral("dnsbl.example.net"));
        auto *list = child<QTreeWidget>(&dialog, "vstBlacklists");
        QCOMPARE(list->topLevelItemCount(), 3);
        // Old and Sorbs are selected; Delete removes those two and nothing else.
        list->clearSelection();
        list->topLevelItem(0)->setSelected(true);
        // The Select flag adds row 2 to the selection; the plain call would drop row 0 and leave
        // one row to delete.
        list->setCurrentItem(list->topLevelItem(2), 0, QItemSelectionModel::Select);
        QCOMPARE(list->selectedItems().size(), 2);
        // Answers the confirmation; it has to wait before the Delete click, which blocks until the
        // box closes.
        whenModal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        click(&dialog, "btnBlDelete");
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Spamhaus"));
        click(&dialog, "btnOK");
    }
    QVERIFY(q.exec(QStringLiteral("SELECT \"Name\", \"Active\" FROM \"BlacklistHosts\" ORDER BY \"ID\"")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Spamhaus"));
    // The test never touched the box of the new server, so a new one is active by default.
    QVERIFY(q.value(1).toBool());
    QVERIFY(!q.next());
}

void TestOptionsWindow::blacklistServerEditedInItsRow()
{
    Profile profile;
    StoreFixture store;
    QSqlQuery q(store.dm->settingsConnection());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"BlacklistHosts\" (\"Active\", \"Name\", \"Address\", \"BlockCount\") "
                                  "VALUES (1, 'Old', 'old.example.org', 7)")));
    // Kept to show that editing updates the same row; deleting and inserting again would give
    // another ID.
    const int id = q.lastInsertId().toInt();
    QString refusal;
    {
        TfrmOptions dialog(profile.settings, *store.dm, nullptr);
        dialog.show();
        goToPage(dialog, TfrmOptions::Blacklists);
        auto *list = child<QTreeWidget>(&dialog, "vstBlacklists");
        list->setCurrentItem(list->topLevelItem(0));
        // Two waits nest here: this action runs inside the properties dialog and sets up its own
        // wait for the message box that the first OK brings up.
        whenModal<TfrmBlacklistProps>([&refusal](TfrmBlacklistProps *d) {
            // A name of blanks is refused first.
            auto *name = child<QLineEdit>(d, "edName");
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("   "));
            whenModal<QMessageBox>([&refusal](QMessageBox *box) {
                refusal = box->text();
                box->accept();
            });
            click(d, "btnOK");
            // A refused OK must leave the dialog open, so that the name can be corrected and OK
            // pressed again.
            QVERIFY(d->isVisible());
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("Renamed"));
            // The count goes from 7 to 0, which shows that zero is stored as a value and not taken
            // as "no change".
            auto *count = child<QSpinBox>(d, "edCount");
            count->selectAll();
            QTest::keyClicks(count, QStringLiteral("0"));
            click(d, "btnOK");
        });
        click(&dialog, "btnBlEdit");
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Renamed"));
        click(&dialog, "btnOK");
    }
    QCOMPARE(refusal, QStringLiteral("Required value is missing."));
    QVERIFY(q.exec(QStringLiteral("SELECT \"ID\", \"Name\", \"Address\", \"BlockCount\" FROM \"BlacklistHosts\"")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), id);
    QCOMPARE(q.value(1).toString(), QStringLiteral("Renamed"));
    // The address was not edited and must come through the dialog unchanged.
    QCOMPARE(q.value(2).toString(), QStringLiteral("old.example.org"));
    QCOMPARE(q.value(3).toInt(), 0);
    QVERIFY(!q.next());
}

void TestOptionsWindow::spamConditionsOpenTheSpamFilters()
{
    Profile profile;
    StoreFixture store;
    TfrmOptions dialog(profile.settings, *store.dm, nullptr);
    dialog.show();
    goToPage(dialog, TfrmOptions::Spam);
    // Stays empty if the window never opens, and the comparison at the end then fails.
    QString opened;
    whenModal<TfrmSpamFilters>([&opened](TfrmSpamFilters *filters) {
        opened = filters->windowTitle();
        // Closes the window, which lets the click on the conditions button below return.
        click(filters, "btnCancel");
    });
    click(&dialog, "btnSpamConditions");
    QCOMPARE(opened, QStringLiteral("Spam filters"));
}

// Priorities start at 4, 5 and 6 to show that OK numbers the rows afresh from 0. Moving C up turns
// A, B, C into A, C, B, which is stored as 0, 1, 2 with the default mark moved from A to C.
void TestOptionsWindow::signatureOrderAndDefaultOnOk()
{
    Profile profile;
    StoreFixture store;
    QSqlQuery q(store.dm->settingsConnection());
    for (const QString &sql : {QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\", \"Default\") VALUES (4, -1, 'A', 1)"),
                               QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\", \"Default\") VALUES (5, -1, 'B', 0)"),
                               QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\", \"Default\") VALUES (6, -1, 'C', 0)")})
        QVERIFY(q.exec(sql));
    {
        TfrmOptions dialog(profile.settings, *store.dm, nullptr);
        dialog.show();
        goToPage(dialog, TfrmOptions::Signatures);
        auto *list = child<QTreeWidget>(&dialog, "vstSignatures");
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(2));
        click(&dialog, "btnSigUp");
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("C"));
        // C, now selected in the middle, becomes the default with the space key on its box.
        list->setCurrentItem(list->topLevelItem(1), 2);
        QTest::keyClick(list, Qt::Key_Space);
        // Marking C has to clear A, as only one signature can be the default.
        QCOMPARE(list->topLevelItem(0)->checkState(2), Qt::Unchecked);
        QCOMPARE(list->topLevelItem(1)->checkState(2), Qt::Checked);
        // A radio button: pressed again, it stays marked.
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(list->topLevelItem(1)->checkState(2), Qt::Checked);
        click(&dialog, "btnOK");
    }
    QVERIFY(q.exec(QStringLiteral("SELECT \"Name\", \"Priority\", \"Default\" FROM \"Signatures\" ORDER BY \"Priority\"")));
    QStringList stored;
    // Packs a row into one string, with a star for the default: C at priority 1 as the default
    // gives "C1*".
    while (q.next())
        stored << QStringLiteral("%1%2%3").arg(q.value(0).toString()).arg(q.value(1).toInt()).arg(q.value(2).toBool() ? "*" : "");
    QCOMPARE(stored, (QStringList{QStringLiteral("A0"), QStringLiteral("C1*"), QStringLiteral("B2")}));
}

// Adds and edits signatures while a move is not yet stored. If the list were reloaded from the
// table after an editor closes, C would fall back below B and the checks on row 1 would fail.
void TestOptionsWindow::signatureEditorsKeepThePendingOrder()
{
    Profile profile;
    StoreFixture store;
    QSqlQuery q(store.dm->settingsConnection());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\", \"Default\", "
                                  "\"Signature\") VALUES (0, -1, 'A', 1, ''), (1, -1, 'B', 0, ''), (2, -1, 'C', 0, '')")));
    // Waits for any QDialog, so the editor must be the only modal one up. Name and text are
    // captured by value because the action runs later, from the timer.
    const auto editWith = [](const QString &name, const QString &text) {
        whenModal<QDialog>([name, text](QDialog *editor) {
            child<QLineEdit>(editor, "edName")->setText(name);
            child<QPlainTextEdit>(editor, "memSignature")->setPlainText(text);
            editor->accept();
        });
    };
    {
        TfrmOptions dialog(profile.settings, *store.dm, nullptr);
        dialog.show();
        goToPage(dialog, TfrmOptions::Signatures);
        auto *list = child<QTreeWidget>(&dialog, "vstSignatures");
        list->setCurrentItem(list->topLevelItem(2));
        click(&dialog, "btnSigUp");
        editWith(QStringLiteral("D"), QStringLiteral("-- \nD"));
        click(&dialog, "btnSigNew");
        QCOMPARE(list->topLevelItemCount(), 4);
        QCOMPARE(list->currentItem()->text(0), QStringLiteral("D"));
        // Row 1 is C, moved there by the Up click and not yet stored.
        list->setCurrentItem(list->topLevelItem(1));
        editWith(QStringLiteral("C2"), QStringLiteral("-- \nC"));
        click(&dialog, "btnSigEdit");
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("C2"));
        click(&dialog, "btnOK");
    }
    QVERIFY(q.exec(QStringLiteral("SELECT \"Name\", \"Priority\", \"Signature\" FROM \"Signatures\" ORDER BY \"Priority\"")));
    QStringList stored;
    while (q.next())
        stored << QStringLiteral("%1%2 %3").arg(q.value(0).toString()).arg(q.value(1).toInt()).arg(q.value(2).toString());
    // "C21" is name C2 with priority 1. Line ends are stored as CR LF and one is added at the end,
    // so "-- \nD" becomes "-- \r\nD\r\n"; A and B were not edited and keep their empty text.
    QCOMPARE(stored, (QStringList{"A0 ", "C21 -- \r\nC\r\n", "B2 ", "D3 -- \r\nD\r\n"}));
}

// Deleting a text takes effect once the question is answered with Yes, unlike the other changes
// tested here, which wait for OK. Cancel afterwards does not bring the text back.
void TestOptionsWindow::textDeletionSurvivesCancel()
{
    Profile profile;
    StoreFixture store;
    QSqlQuery q(store.dm->settingsConnection());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Texts\" (\"RuleId\", \"Name\") VALUES (-1, 'Thanks'), (-1, 'Regards')")));
    {
        TfrmOptions dialog(profile.settings, *store.dm, nullptr);
        dialog.show();
        goToPage(dialog, TfrmOptions::Texts);
        auto *list = child<QTreeWidget>(&dialog, "vstTexts");
        // Both rows were inserted with RuleId -1, which the list shows with this caption.
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("[Always used]"));
        list->setCurrentItem(list->topLevelItem(1));
        QString question;
        whenModal<QMessageBox>([&question](QMessageBox *box) {
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        click(&dialog, "btnTextDelete");
        QCOMPARE(question, QStringLiteral("Remove text \"Regards\"?"));
        QCOMPARE(list->topLevelItemCount(), 1);
        click(&dialog, "btnCancel");
    }
    QVERIFY(q.exec(QStringLiteral("SELECT \"Name\" FROM \"Texts\"")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Thanks"));
    QVERIFY(!q.next());
}

// Tries a folder without a database first and a valid one second, and checks after the first that
// the store goes on with its old database.
void TestOptionsWindow::applyChangesNowChecksTheFolderFirst()
{
    Profile profile;
    StoreFixture store;
    const QString oldPath = store.dm->mailPath();
    QTemporaryDir empty;
    QTemporaryDir other;
    const QString valid = other.path() + QStringLiteral("/Mails/");
    // An empty string means that the database was created; otherwise the result is not empty and
    // the comparison prints it.
    QCOMPARE(createNewMailDatabase(valid), QString());

    TfrmOptions dialog(profile.settings, *store.dm, nullptr);
    dialog.show();
    goToPage(dialog, TfrmOptions::Database);
    auto *path = child<QLineEdit>(&dialog, "edMailPath");
    // Read-only stops typing but not setText, which the test uses below.
    QVERIFY(path->isReadOnly());

    // What the browse button puts there.
    path->setText(empty.path() + QLatin1Char('/'));
    QString error;
    whenModal<QMessageBox>([&error](QMessageBox *box) {
        error = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    click(&dialog, "btnApplyNow");
    QVERIFY2(error.startsWith(QStringLiteral("Can not find mail database.")), qPrintable(error));
    QCOMPARE(store.dm->mailPath(), oldPath);
    // The path alone could be right with the connection closed; finding the Inbox shows that the
    // old database still answers.
    QVERIFY(store.dm->requiredFolderId(RequiredFolderKind::Inbox) > 0);
    // Opening a missing SQLite file would normally create it, so the check has to come before any
    // attempt to open.
    QVERIFY(!QFile::exists(empty.filePath(QLatin1String(StoreSchema::MailDatabaseFile))));

    path->setText(valid);
    click(&dialog, "btnApplyNow");
    QCOMPARE(store.dm->mailPath(), valid);
    // Applying saves as OK does: the next start opens the new database.
    Settings restarted;
    restarted.profileFolder = profile.settings.profileFolder;
    LoadSettings(restarted);
    // OK was never clicked, so the path can only have been saved by the apply button.
    QCOMPARE(restarted.Database.MailPath, valid);
}

// Makes the QApplication that the widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestOptionsWindow)
#include "tst_optionswindow.moc"
