// The address book window and contact dialog driven with keys, clicks and drops, offscreen.
#include "addressbook/ContactStore.h"
#include "addressbook/VCard.h"
#include "addressbook/ui/AddressBookWindow.h"
#include "addressbook/ui/AddressBookActions.h"
#include "addressbook/ui/ContactPropsDialog.h"
#include "addressbook/ui/ContactsPanel.h"
#include "addressbook/ui/ImportContactsWizard.h"
#include "addressbook/ui/SelectContactGroup.h"
#include "common/StoreFixture.h"
#include "compose/ComposeUtils.h"
#include "compose/ui/ComposeMailWindow.h"
#include "compose/ui/ComposerActions.h"
#include "reading/ui/MailFolderWindow.h"
#include "reading/ui/ReadingWindows.h"
#include "store/MailListModel.h"
#include "store/ui/FoldersWindow.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Runs `act` on the next modal window of type T once it shows.
template <typename T>
void onModal(std::function<void(T *)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        poll->deleteLater();
        act(w);
    });
    poll->start();
}

void answerBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
    onModal<QMessageBox>([button, text](QMessageBox *box) {
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

QTreeWidgetItem *itemOfText(QTreeWidget *tree, const QString &text, int nth = 0)
{
    const QList<QTreeWidgetItem *> hits = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return hits.value(nth);
}

QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// The entries (name and address) and groups the tree shows, as "name" or "name <address>".
QStringList visibleRows(const QTreeWidget *tree)
{
    QStringList rows;
    const std::function<void(const QTreeWidgetItem *)> walk = [&](const QTreeWidgetItem *item) {
        if (item->isHidden())
            return;
        const QString address = item->data(0, ContactsPanel::AddressRole).toString();
        rows << (address.isEmpty() ? item->text(0) : item->text(0) + " <" + address + ">");
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return rows;
}

QModelIndex indexOfText(QTreeView *view, const QString &text);
void trigger(QWidget *window, const char *action);

// Picks the recipient of `name` in the address book that the composer's button opens.
void pickInAddressBook(const QString &name)
{
    onModal<TfrmAddressBook>([name](TfrmAddressBook *picker) {
        auto *tree = picker->findChild<QTreeView *>("vstContacts");
        auto *items = picker->findChild<QTreeWidget *>("vstItems");
        tree->setCurrentIndex(indexOfText(tree, name));
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, items->visualItemRect(items->topLevelItem(0)).center());
        trigger(picker, "acSelect");
    });
}

QModelIndex indexOfText(QTreeView *view, const QString &text)
{
    const QModelIndexList hits = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                                      Qt::MatchExactly | Qt::MatchRecursive);
    return hits.value(0);
}

void trigger(QWidget *window, const char *action)
{
    QAction *a = window->findChild<QAction *>(QLatin1String(action));
    QVERIFY2(a && a->isEnabled(), action);
    a->trigger();
}

} // namespace

class AddressBookWindowTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StoreFixture> fx;
    std::unique_ptr<ContactStore> store;

    qint64 addContact(int group, const QString &first, const QString &last, const QStringList &mails)
    {
        ContactRecord c;
        c.groupId = group;
        c.setField("FirstName", first);
        c.setField("LastName", last);
        for (const QString &m : mails)
            c.addItem("E-mail", m);
        return store->saveContact(c);
    }

    // Drops the rows selected in the view onto the row showing `target`, as a drag would.
    static void dropOnto(QTreeView *view, const QString &target)
    {
        const QModelIndexList dragged = view->selectionModel()->selectedRows();
        std::unique_ptr<QMimeData> mime(view->model()->mimeData(dragged));
        const QPoint at = view->visualRect(indexOfText(view, target)).center();
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        QCoreApplication::sendEvent(view->viewport(), &drop);
    }

private slots:
    void init()
    {
        fx = std::make_unique<StoreFixture>();
        store = std::make_unique<ContactStore>(*fx->dm);
    }
    void cleanup()
    {
        store.reset();
        fx.reset();
    }

    void addContactWithItem()
    {
        TfrmAddressBook book(*store, false);
        book.show();
        QVERIFY(QTest::qWaitForWindowActive(&book));
        auto *tree = book.findChild<QTreeView *>("vstContacts");
        tree->setCurrentIndex(indexOfText(tree, "Contacts"));

        onModal<TfrmContactProps>([](TfrmContactProps *dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit *>("edLastName"), "Lee");
            onModal<TfrmContactItem>([](TfrmContactItem *item) {
                QTest::keyClicks(item->findChild<QLineEdit *>("edContent"), "ann@example.org");
                QTest::keyClick(item, Qt::Key_Return);
            });
            dialog->findChild<QPushButton *>("btnAddItem")->click();
            // Without a first name the dialog stays open and says why.
            QString said;
            answerBox(QMessageBox::Ok, &said);
            dialog->findChild<QPushButton *>("btnOK")->click();
            QCOMPARE(said, QString("Required value is missing."));
            QVERIFY(dialog->isVisible());
            QTest::keyClicks(dialog->findChild<QLineEdit *>("edFirstName"), "Ann");
            dialog->findChild<QPushButton *>("btnOK")->click();
        });
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Insert);

        const auto hit = store->LocateContactByAddress("ann@example.org");
        QVERIFY(hit);
        const ContactRecord stored = *store->loadContact(hit->contactId);
        QCOMPARE(contactShownName(stored), QString("Ann Lee"));
        QVERIFY(indexOfText(tree, "Ann Lee").isValid());
        QCOMPARE(book.findChild<QTreeWidget *>("vstItems")->topLevelItemCount(), 1);
    }

    void dragContactAndGroups()
    {
        const int friends = store->addGroup("Friends", 0);
        const int work = store->addGroup("Work", 0);
        const int team = store->addGroup("Team", work);
        const qint64 ann = addContact(friends, "Ann", "Lee", {"ann@example.org"});
        TfrmAddressBook book(*store, false);
        book.show();
        QVERIFY(QTest::qWaitForWindowActive(&book));
        auto *tree = book.findChild<QTreeView *>("vstContacts");

        tree->setCurrentIndex(indexOfText(tree, "Ann Lee"));
        dropOnto(tree, "Team");
        QCOMPARE(store->loadContact(ann)->groupId, team);

        // A group dropped on its own sub group stays where it is.
        tree->setCurrentIndex(indexOfText(tree, "Work"));
        QString said;
        answerBox(QMessageBox::Ok, &said);
        dropOnto(tree, "Team");
        QVERIFY(said.contains("sub groups"));
        QCOMPARE(store->loadTree().group(work)->parentId, 0);

        tree->setCurrentIndex(indexOfText(tree, "Work"));
        dropOnto(tree, "Friends");
        QCOMPARE(store->loadTree().group(work)->parentId, friends);
        QCOMPARE(store->loadTree().groupPath(team), QString("Friends\\Work\\Team"));
    }

    void search()
    {
        const int g = store->openAddressBook().groups().first().id;
        addContact(g, "Ann", "Lee", {"ann@acme.example"});
        addContact(g, "Bob", "Stone", {"bob@other.example"});
        addContact(g, "Carl", "Acme", {});
        TfrmAddressBook book(*store, false);
        book.show();
        QVERIFY(QTest::qWaitForWindowActive(&book));
        auto *tree = book.findChild<QTreeView *>("vstContacts");
        auto *edit = book.findChild<QLineEdit *>("edSearch");
        QTest::keyClick(&book, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(edit, "ACME");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(tree->currentIndex().data().toString(), QString("Ann Lee"));
        QTest::keyClick(&book, Qt::Key_F3);
        QCOMPARE(tree->currentIndex().data().toString(), QString("Carl Acme"));
        QString said;
        answerBox(QMessageBox::Ok, &said);
        QTest::keyClick(&book, Qt::Key_F3);
        QCOMPARE(said, QString("No items found."));
    }

    void pickTwoRecipients()
    {
        const int g = store->openAddressBook().groups().first().id;
        addContact(g, "John", "Smith, Jr.", {"js@example.org"});
        addContact(g, "Ann", "Lee", {"ann@example.org"});
        RecipientBox to;
        for (const QString &name : {QString("John Smith, Jr."), QString("Ann Lee")}) {
            TfrmAddressBook picker(*store, true);
            picker.show();
            auto *tree = picker.findChild<QTreeView *>("vstContacts");
            auto *items = picker.findChild<QTreeWidget *>("vstItems");
            tree->setCurrentIndex(indexOfText(tree, name));
            QCOMPARE(items->topLevelItemCount(), 1);
            QVERIFY(!picker.findChild<QAction *>("acSelect")->isEnabled());
            const QRect cell = items->visualItemRect(items->topLevelItem(0));
            QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, cell.center());
            trigger(&picker, "acSelect");
            QCOMPARE(picker.result(), int(QDialog::Accepted));
            QCOMPARE(PickRecipient(to, picker.selectedRecipient()), QString());
        }
        QCOMPARE(AddRecipient(to), QString());
        QCOMPARE(to.recipients.size(), 2);
        QVERIFY(to.recipients.contains("\"John Smith, Jr.\" <js@example.org>"));
        QVERIFY(to.recipients.contains("Ann Lee <ann@example.org>"));
    }

    void contactsPanelListsAndFinds_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        const QString ann = "Ann Lee <ann@example.org>";
        const QString bobHome = "Bob Stone <bob@stone.example>";
        const QString bobWork = "Bob Stone <b.stone@work.example>";
        QTest::newRow("no text") << "" << QStringList{"Contacts", ann, "Work", bobWork, bobHome};
        QTest::newRow("one letter anywhere") << "w" << QStringList{"Contacts", "Work", bobWork};
        QTest::newRow("case ignored") << "ANN" << QStringList{"Contacts", ann};
        QTest::newRow("name and address joined") << "stone bob@" << QStringList{"Contacts", "Work", bobHome};
        QTest::newRow("nothing") << "zebra" << QStringList{};
    }

    void contactsPanelListsAndFinds()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        const int top = store->openAddressBook().groups().first().id;
        const int work = store->addGroup("Work", top);
        addContact(top, "Ann", "Lee", {"ann@example.org"});
        addContact(work, "Bob", "Stone", {"bob@stone.example", "b.stone@work.example"});
        ContactRecord phoneOnly;
        phoneOnly.groupId = top;
        phoneOnly.setField("FirstName", "Carl");
        phoneOnly.addItem("Phone", "555 0100");
        store->saveContact(phoneOnly);

        ContactsPanel panel(*store);
        panel.show();
        auto *tree = panel.findChild<QTreeWidget *>("vstContacts");
        QTest::keyClicks(panel.findChild<QLineEdit *>("edSearch"), search);
        QCOMPARE(visibleRows(tree), shown);
    }

    void contactsPanelFollowsTheTablesAndStartsMail()
    {
        const int top = store->openAddressBook().groups().first().id;
        addContact(top, "Ann", "Lee", {"ann@example.org"});
        ContactsPanel panel(*store);
        panel.show();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        auto *tree = panel.findChild<QTreeWidget *>("vstContacts");

        // A change made elsewhere (the address book, an import) shows at once.
        const qint64 bob = addContact(top, "Bob", "Stone", {"bob@stone.example"});
        QCOMPARE(childTexts(tree->topLevelItem(0)), QStringList({"Ann Lee", "Bob Stone"}));
        store->deleteContact(bob);
        QCOMPARE(childTexts(tree->topLevelItem(0)), QStringList({"Ann Lee"}));

        tree->setCurrentItem(itemOfText(tree, "Contacts"));
        QVERIFY(!panel.findChild<QAction *>("acCreateMail")->isEnabled());
        QVERIFY(!panel.findChild<QAction *>("acEditContact")->isEnabled());

        QSignalSpy compose(&panel, &ContactsPanel::composeRequested);
        tree->setFocus();
        tree->setCurrentItem(itemOfText(tree, "Ann Lee"));
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(compose.count(), 1);
        QVERIFY(compose.first().first().value<ComposeRequest>().mailtoText.startsWith("Ann Lee <ann@example.org>"));

        // Properties: the edit is stored and the entry shows the new address.
        onModal<TfrmContactProps>([](TfrmContactProps *dialog) {
            auto *items = dialog->findChild<QTreeWidget *>("vstItems");
            items->setCurrentItem(items->topLevelItem(0));
            onModal<TfrmContactItem>([](TfrmContactItem *item) {
                auto *content = item->findChild<QLineEdit *>("edContent");
                content->selectAll();
                QTest::keyClicks(content, "ann@new.example");
                QTest::keyClick(item, Qt::Key_Return);
            });
            dialog->findChild<QPushButton *>("btnEditItem")->click();
            dialog->findChild<QPushButton *>("btnOK")->click();
        });
        QTest::keyClick(tree, Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(visibleRows(tree), QStringList({"Contacts", "Ann Lee <ann@new.example>"}));
    }

    void senderBecomesContactInChosenGroup()
    {
        const int top = store->openAddressBook().groups().first().id;
        const int work = store->addGroup("Work", top);

        // Cancelled in the group chooser: nothing is stored.
        onModal<TfrmSelContactGroup>([](TfrmSelContactGroup *chooser) { QTest::keyClick(chooser, Qt::Key_Escape); });
        QVERIFY(!NewContactFromSender(*store, "Smith - Acme <s@acme.example>", nullptr));
        QVERIFY(!store->LocateContactByAddress("s@acme.example"));

        auto prefilled = std::make_shared<QString>();
        onModal<TfrmSelContactGroup>([prefilled](TfrmSelContactGroup *chooser) {
            auto *groups = chooser->findChild<QTreeWidget *>("vstGroups");
            // Nothing chosen yet: OK waits for a group.
            if (chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled())
                chooser->reject();
            QTreeWidgetItem *target = itemOfText(groups, "Work");
            onModal<TfrmContactProps>([prefilled](TfrmContactProps *dialog) {
                *prefilled = dialog->findChild<QLineEdit *>("edLastName")->text() + " / "
                    + dialog->findChild<QLineEdit *>("edCompany")->text();
                dialog->findChild<QLineEdit *>("edFirstName")->setText("Sam");
                dialog->findChild<QPushButton *>("btnOK")->click();
            });
            // A person's double click: the first click of it, then the second.
            const QPoint at = groups->visualItemRect(target).center();
            QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(groups->viewport(), Qt::LeftButton, {}, at);
        });
        QVERIFY(NewContactFromSender(*store, "Smith - Acme <s@acme.example>", nullptr));
        QCOMPARE(*prefilled, QString("Smith / Acme"));
        const auto location = store->LocateContactByAddress("s@acme.example");
        QVERIFY(location);
        QCOMPARE(location->groupId, work);
        QCOMPARE(store->loadContact(location->contactId)->field("FirstName"), QString("Sam"));
    }

    // The program's own wiring: the "From:" button of a message shown in the mail folder window
    // leads through the group chooser and the contact dialog, and the folder tree's contacts
    // panel shows the new contact.
    void senderOfShownMessageBecomesContact()
    {
        const int top = store->openAddressBook().groups().first().id;
        store->addGroup("Work", top);
        const qint64 id = fx->dm->StoreMessage("From: Smith - Acme <s@acme.example>\r\nTo: bob@example.org\r\n"
                                               "Subject: Offer\r\n\r\nHello\r\n",
                                               fx->inbox(), MailStatus::Unread, 0);
        FreshProfile profile;
        Settings settings = settingsFor(profile);
        TfrmMain frmMain(settings);
        installAddressBook(frmMain, *fx->dm);
        ReadingWindows *reading = installReadingWindows(frmMain, *fx->dm, frmMain.settings());
        TfrmFolders *folders = reading->ShowFoldersWindow();
        auto *panelTree = folders->findChild<ContactsPanel *>()->findChild<QTreeWidget *>("vstContacts");
        QVERIFY(!itemOfText(panelTree, "Sam Smith"));

        QPointer<TfrmMailFolder2> window = reading->OpenFolderWindow(fx->inbox());
        QVERIFY(window);
        auto *grid = window->findChild<QTreeView *>("gridMail");
        grid->selectionModel()->setCurrentIndex(window->model().index(window->model().rowOfMessage(id), 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        auto *from = window->findChild<QToolButton *>("btnFrom");
        QTRY_VERIFY(from->isEnabled());

        onModal<TfrmSelContactGroup>([](TfrmSelContactGroup *chooser) {
            auto *groups = chooser->findChild<QTreeWidget *>("vstGroups");
            groups->setCurrentItem(itemOfText(groups, "Work"));
            onModal<TfrmContactProps>([](TfrmContactProps *dialog) {
                QTest::keyClicks(dialog->findChild<QLineEdit *>("edFirstName"), "Sam");
                dialog->findChild<QPushButton *>("btnOK")->click();
            });
            chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QTest::mouseClick(from, Qt::LeftButton);

        const auto location = store->LocateContactByAddress("s@acme.example");
        QVERIFY(location);
        const ContactRecord stored = *store->loadContact(location->contactId);
        QCOMPARE(store->loadTree().groupPath(stored.groupId), QString("Contacts\\Work"));
        QCOMPARE(ContactFullName(stored), QString("Sam Smith"));
        QCOMPARE(stored.field("Company"), QString("Acme"));
        QVERIFY(itemOfText(panelTree, "Sam Smith"));
    }

    void composerPicksRecipientsFromAddressBook()
    {
        const int g = store->openAddressBook().groups().first().id;
        addContact(g, "John", "Smith, Jr.", {"js@example.org"});
        addContact(g, "Ann", "Lee", {"ann@example.org"});
        QSqlQuery q(fx->dm->settingsConnection());
        QVERIFY(q.exec("INSERT INTO \"Accounts\" (\"Name\", \"UserName\", \"UserMailAddress\", \"Default\") "
                       "VALUES ('Home', 'Anna Berg', 'anna@example.org', 1)"));
        fx->dm->LoadAccountNames();
        FreshProfile profile;
        Settings settings = settingsFor(profile);
        TfrmMain frmMain(settings);
        installAddressBook(frmMain, *fx->dm);
        installComposer(frmMain, *fx->dm);
        QPointer<TfrmComposeMail> composer =
            openPlainComposer(*fx->dm, frmMain.settings(), ComposeMode::NewMessage, QString(), false);
        QVERIFY(composer);
        QVERIFY(QTest::qWaitForWindowExposed(composer));
        QVERIFY(!composer->findChild<QToolButton *>("btnCC")->isEnabled());

        for (const QString &name : {QString("John Smith, Jr."), QString("Ann Lee")}) {
            pickInAddressBook(name);
            QTest::mouseClick(composer->findChild<QToolButton *>("btnTo"), Qt::LeftButton);
        }
        auto *to = composer->findChild<QComboBox *>("cbTo");
        QCOMPARE(to->currentText(), QString("Ann Lee <ann@example.org>"));
        QTest::keyClicks(composer->findChild<QLineEdit *>("edSubject"), "Minutes");
        composer->findChild<QAction *>("acSendLater")->trigger();
        QTRY_VERIFY(!composer);

        QSqlQuery mails(fx->dm->mailConnection());
        QVERIFY(mails.exec("SELECT \"ID\" FROM \"Mails\""));
        QVERIFY(mails.next());
        const auto row = fx->dm->LocateMessage(mails.value(0).toLongLong());
        QVERIFY(row);
        QFile stored(fx->dm->messageFilePath(*row));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray raw = stored.readAll();
        // Two recipients: the comma inside the quoted name does not split the first.
        QVERIFY2(raw.contains("\r\nTo: \"John Smith, Jr.\"<js@example.org> , \"Ann Lee\"<ann@example.org>\r\n"),
                 raw.constData());
    }

    void importDelimitedWizard()
    {
        const int top = store->openAddressBook().groups().first().id;
        const int sub = store->addGroup("Imported", top);
        TfrmImportContacts wizard(*store, ContactFileFormats::Format::Delimited);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowActive(&wizard));
        auto *next = wizard.findChild<QPushButton *>("btnNext");
        QVERIFY(!next->isEnabled());
        QTest::keyClicks(wizard.findChild<QLineEdit *>("edFile"), QStringLiteral(KORVO_TEST_DATA_DIR "/files/python-bom.csv"));
        next->click();

        auto *grid = wizard.findChild<QTableView *>("gridFields");
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(grid->model()->columnCount(), 4);
        QVERIFY(!next->isEnabled());
        auto chooseFor = [&](int column, const QString &caption, QStringList *offered = nullptr) {
            onModal<TfrmSelContactField>([caption, offered](TfrmSelContactField *chooser) {
                auto *list = chooser->findChild<QListWidget *>("lbFields");
                if (offered)
                    for (int i = 0; i < list->count(); ++i)
                        *offered << list->item(i)->text();
                list->setCurrentItem(list->findItems(caption, Qt::MatchExactly).value(0));
                chooser->findChild<QPushButton *>("btnOK")->click();
            });
            QHeaderView *header = grid->horizontalHeader();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        chooseFor(0, "Full name");
        chooseFor(1, "E-mail");
        QStringList offered;
        chooseFor(2, "Company", &offered);
        QVERIFY(!offered.contains("Full name"));
        QVERIFY(offered.contains("[Clear field]"));
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QString("Full name"));
        wizard.findChild<QCheckBox *>("cbIgnoreFirstLine")->click();
        QVERIFY(next->isEnabled());
        next->click();

        auto *group = wizard.findChild<QComboBox *>("cbGroup");
        QCOMPARE(group->findText("Contacts\\Imported") >= 0, true);
        group->setCurrentIndex(group->findData(sub));
        QString said;
        answerBox(QMessageBox::Ok, &said);
        next->click();
        QCOMPARE(said, QString("Imported 3 contacts."));
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        const ContactGroupTree tree = store->loadTree();
        QStringList names;
        for (const ContactSummary *s : tree.contactsOf(sub))
            names << s->shownName + "/" + s->company;
        QCOMPARE(names, QStringList({"Ann Lee/Acme, Inc.", "Jörg Müller/He said \"hi\"", "Smith/"}));
    }

    void exportAndMailGroupOrSelection()
    {
        const int a = store->addGroup("A", 0);
        const int b = store->addGroup("B", a);
        const int other = store->addGroup("Other", 0);
        addContact(a, "Ann", "One", {"1@x.org"});
        addContact(b, "Bob", "Two", {"2@x.org"});
        addContact(other, "Carl", "Three", {"3@x.org"});
        TfrmAddressBook book(*store, false);
        book.show();
        auto *tree = book.findChild<QTreeView *>("vstContacts");
        tree->setCurrentIndex(indexOfText(tree, "A"));
        QList<ContactRecord> chosen = book.contactsToExport();
        QCOMPARE(chosen.size(), 2);
        tree->selectionModel()->select(indexOfText(tree, "Carl Three"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        chosen = book.contactsToExport();
        QCOMPARE(chosen.size(), 3);
        QCOMPARE(VCard::Parse(VCard::Write(chosen)).size(), 3);

        // Mail to a group goes to everyone in it and in its sub groups.
        tree->setCurrentIndex(indexOfText(tree, "A"));
        QSignalSpy compose(&book, &TfrmAddressBook::composeRequested);
        trigger(&book, "acMailBCC");
        QCOMPARE(compose.count(), 1);
        const ComposeRequest request = compose.first().first().value<ComposeRequest>();
        QCOMPARE(request.field, RecipientField::Bcc);
        QCOMPARE(request.recipients, QStringList({"Ann One <1@x.org>", "Bob Two <2@x.org>"}));
    }

    void createMailAndPicture()
    {
        const int g = store->openAddressBook().groups().first().id;
        ContactRecord c;
        c.groupId = g;
        c.setField("FirstName", "Ann");
        c.setField("DefSubject", "Hello");
        c.addItem("e-mail", "ann@example.org");
        c.addItem("Mobile", "555");
        c.addItem("e-mail", "ann@work.example");
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer png(&c.picture);
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
        c.pictureExt = "png";
        const qint64 id = store->saveContact(c);

        TfrmAddressBook book(*store, false);
        book.show();
        QVERIFY(QTest::qWaitForWindowActive(&book));
        auto *tree = book.findChild<QTreeView *>("vstContacts");
        tree->setCurrentIndex(indexOfText(tree, "Ann"));
        QSignalSpy compose(&book, &TfrmAddressBook::composeRequested);
        trigger(&book, "acMailCC");
        QCOMPARE(compose.count(), 1);
        const ComposeRequest request = compose.first().first().value<ComposeRequest>();
        QCOMPARE(request.field, RecipientField::Cc);
        QCOMPARE(request.recipients, QStringList({"Ann <ann@example.org>", "Ann <ann@work.example>"}));
        QCOMPARE(request.subject, QString("Hello"));

        TfrmContactProps dialog(*store, g, id);
        dialog.show();
        auto *picture = dialog.findChild<QLabel *>("imgPicture");
        QVERIFY(!picture->pixmap().isNull());
        QVERIFY(dialog.findChild<QPushButton *>("btnRemovePicture")->isEnabled());
        dialog.findChild<QPushButton *>("btnRemovePicture")->click();
        dialog.findChild<QPushButton *>("btnOK")->click();
        QVERIFY(store->loadContact(id)->picture.isEmpty());

    }
};

QTEST_MAIN(AddressBookWindowTest)
#include "tst_addressbookwindow.moc"
