#include "addressbook/ContactCompose.h"
#include "addressbook/ContactStore.h"
#include "common/StoreFixture.h"
#include "compose/ComposeUtils.h"
#include "compose/MailAddress.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"

#include <QSignalSpy>
#include <QSqlQuery>

class ContactStoreTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StoreFixture> fx;
    std::unique_ptr<ContactStore> store;

    int count(const QString &sql)
    {
        QSqlQuery q(fx->dm->settingsConnection());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    void exec(const QString &sql)
    {
        QSqlQuery q(fx->dm->settingsConnection());
        QVERIFY2(q.exec(sql), qPrintable(sql));
    }
    qint64 addContact(int group, const QString &first, const QStringList &mails = {})
    {
        ContactRecord c;
        c.groupId = group;
        c.setField("FirstName", first);
        for (const QString &m : mails)
            c.addItem("E-mail", m);
        return store->saveContact(c);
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

    void prefillFromSender_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("mail");
        QTest::newRow("name - company") << "Smith - Acme <s@a.org>" << "" << "" << "Smith" << "Acme" << "s@a.org";
        QTest::newRow("two words") << "\"Ann Lee\" <ann@x.org>" << "Ann" << "" << "Lee" << "" << "ann@x.org";
        QTest::newRow("four words keep three") << "John Ronald Reuel Tolkien <jrrt@x.org>" << "John" << "Ronald"
                                               << "Reuel" << "" << "jrrt@x.org";
        QTest::newRow("quoted name with a comma") << "\"Smith, John\" <js@x.org>" << "John" << "" << "Smith" << ""
                                                  << "js@x.org";
        QTest::newRow("RFC 2047 name") << "=?ISO-8859-1?Q?J=F6rg_M=FCller?= <jm@x.de>" << QString::fromUtf8("Jörg") << ""
                                       << QString::fromUtf8("Müller") << "" << "jm@x.de";
        QTest::newRow("dash at the start is a name") << "\"- Acme\" <a@x.org>" << "-" << "" << "Acme" << "" << "a@x.org";
        QTest::newRow("address only") << "bob@x.org" << "" << "" << "" << "" << "bob@x.org";
    }
    void prefillFromSender()
    {
        QFETCH(QString, sender);
        const ContactRecord c = contactFromSender(sender);
        QTEST(c.field("FirstName"), "first");
        QTEST(c.field("MiddleName"), "middle");
        QTEST(c.field("LastName"), "last");
        QTEST(c.field("Company"), "company");
        QCOMPARE(c.items.size(), 1);
        QCOMPARE(c.items.first().kind, QString("E-mail"));
        QTEST(c.items.first().text, "mail");
    }

    void fullName_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("shown");
        QTest::newRow("all three") << "Ann" << "B." << "Lee" << "Ann B. Lee" << "Ann Lee";
        QTest::newRow("no middle name, one blank") << "Ann" << "" << "Lee" << "Ann Lee" << "Ann Lee";
        QTest::newRow("first name only") << "Ann" << "" << "" << "Ann " << "Ann";
        QTest::newRow("last name only") << "" << "" << "Lee" << "Lee" << "Lee";
    }
    void fullName()
    {
        ContactRecord c;
        QFETCH(QString, first);
        QFETCH(QString, middle);
        QFETCH(QString, last);
        c.setField("FirstName", first);
        c.setField("MiddleName", middle);
        c.setField("LastName", last);
        QTEST(ContactFullName(c), "full");
        QTEST(contactShownName(c), "shown");
    }

    void emailList()
    {
        const QString text = "Ann <ann@x.org>\r\n@nobody\nno address here\n  bob@y.org  \r\"Lee, C\" <c@z.org>";
        QCOMPARE(parseEmailList(text), QStringList({"ann@x.org", "bob@y.org", "c@z.org"}));
    }

    void newBookHasContactsGroup()
    {
        const ContactGroupTree tree = store->openAddressBook();
        QCOMPARE(tree.groups().size(), 1);
        QCOMPARE(tree.groups().first().name, QString("Contacts"));
        QCOMPARE(tree.groups().first().parentId, 0);
        // Opening again does not add another.
        QCOMPARE(store->openAddressBook().groups().size(), 1);
    }

    void cascadeDelete()
    {
        const int a = store->addGroup("A", 0);
        const int b = store->addGroup("B", a);
        const int c = store->addGroup("C", b);
        const int keep = store->addGroup("Keep", 0);
        addContact(a, "InA", {"a@x.org"});
        addContact(b, "InB", {"b@x.org", "b2@x.org"});
        addContact(c, "InC", {"c@x.org"});
        const qint64 kept = addContact(keep, "Kept", {"k@x.org"});

        QSignalSpy refresh(store.get(), &ContactStore::RefreshContactsPanel);
        store->deleteGroup(a);
        QCOMPARE(refresh.count(), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM \"AddresseGroup\""), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM \"Addresses\""), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM \"AddressesItems\""), 1);
        QCOMPARE(count(QString("SELECT COUNT(*) FROM \"AddressesItems\" WHERE \"AddressId\" = %1").arg(kept)), 1);
    }

    void purgeRemovesOrphansWithItems()
    {
        const int g = store->addGroup("G", 0);
        const qint64 kept = addContact(g, "Kept", {"k@x.org"});
        exec("INSERT INTO \"Addresses\" (\"GroupId\", \"FirstName\") VALUES (999, 'Orphan')");
        exec("INSERT INTO \"AddressesItems\" (\"AddressId\", \"Name\", \"Text\") "
             "SELECT \"ID\", 'E-mail', 'o@x.org' FROM \"Addresses\" WHERE \"FirstName\" = 'Orphan'");
        exec("INSERT INTO \"AddressesItems\" (\"AddressId\", \"Name\", \"Text\") VALUES (4242, 'E-mail', 'gone@x.org')");

        const ContactGroupTree tree = store->openAddressBook();
        QCOMPARE(count("SELECT COUNT(*) FROM \"Addresses\""), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM \"AddressesItems\""), 1);
        QVERIFY(tree.contact(kept));
        QVERIFY(!store->LocateContactByAddress("o@x.org"));
    }

    void moveGroup_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        // Tree: A > B > C, and D at the top.
        QTest::newRow("onto itself") << "A" << "A" << false;
        QTest::newRow("onto its child") << "A" << "B" << false;
        QTest::newRow("onto a grandchild") << "A" << "C" << false;
        QTest::newRow("onto a sibling") << "A" << "D" << true;
        QTest::newRow("child onto its grandparent's sibling") << "C" << "D" << true;
        QTest::newRow("to the root") << "C" << "" << true;
        QTest::newRow("onto a missing group") << "C" << "missing" << false;
    }
    void moveGroup()
    {
        QFETCH(QString, moved);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QMap<QString, int> id;
        id["A"] = store->addGroup("A", 0);
        id["B"] = store->addGroup("B", id["A"]);
        id["C"] = store->addGroup("C", id["B"]);
        id["D"] = store->addGroup("D", 0);
        id[""] = 0;
        id["missing"] = 9999;
        const int before = count(QString("SELECT \"ParentId\" FROM \"AddresseGroup\" WHERE \"Id\" = %1").arg(id[moved]));
        QCOMPARE(store->MoveGroup(id[moved], id[target]), allowed);
        const int after = count(QString("SELECT \"ParentId\" FROM \"AddresseGroup\" WHERE \"Id\" = %1").arg(id[moved]));
        QCOMPARE(after, allowed ? id[target] : before);
        QVERIFY(store->loadTree().cycleGroups().isEmpty());
    }

    void storedCycleLoadsAndIsRepaired()
    {
        const int top = store->addGroup("Top", 0);
        exec("INSERT INTO \"AddresseGroup\" (\"Id\", \"ParentId\", \"Name\") VALUES (100, 101, 'Loop A')");
        exec("INSERT INTO \"AddresseGroup\" (\"Id\", \"ParentId\", \"Name\") VALUES (101, 100, 'Loop B')");
        exec("INSERT INTO \"AddresseGroup\" (\"Id\", \"ParentId\", \"Name\") VALUES (102, 101, 'Under loop')");
        const qint64 inLoop = addContact(102, "Hidden", {"h@x.org"});

        ContactGroupTree tree = store->openAddressBook();
        QCOMPARE(tree.cycleGroups(), QList<int>({100, 101}));
        // Every group and contact is shown exactly once.
        QList<int> shownGroups;
        for (const auto &row : tree.rows())
            if (row.isGroup)
                shownGroups << row.groupId;
        std::sort(shownGroups.begin(), shownGroups.end());
        QCOMPARE(shownGroups, QList<int>({top, 100, 101, 102}));
        QVERIFY(tree.rowOfContact(inLoop) >= 0);
        QVERIFY(!tree.groupPath(102).isEmpty());

        // A move within the circle is refused; moving one member to the root repairs it.
        QVERIFY(!store->MoveGroup(101, 102));
        QVERIFY(store->MoveGroup(100, 0));
        tree = store->loadTree();
        QVERIFY(tree.cycleGroups().isEmpty());
        QCOMPARE(tree.groupPath(102), QString("Loop A\\Loop B\\Under loop"));

        // Deleting inside a stored cycle ends, and takes everything below.
        exec("UPDATE \"AddresseGroup\" SET \"ParentId\" = 101 WHERE \"Id\" = 100");
        store->deleteGroup(100);
        QCOMPARE(count("SELECT COUNT(*) FROM \"AddresseGroup\""), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM \"AddressesItems\""), 0);
    }

    void treeOrderAndSearch()
    {
        const int g = store->addGroup("Friends", 0);
        const int sub = store->addGroup("Bowling", g);
        ContactRecord ann;
        ann.groupId = g;
        ann.setField("FirstName", "Ann");
        ann.setField("Company", "Acme");
        store->saveContact(ann);
        addContact(sub, "Zed", {"zed@bowl.org"});
        addContact(g, "Carl", {"carl@acme.org"});

        const ContactGroupTree tree = store->loadTree();
        QStringList texts;
        for (const auto &row : tree.rows())
            texts << QString(row.depth, u'.') + row.text;
        QCOMPARE(texts, QStringList({"Friends", ".Ann", ".Bowling", "..Zed", ".Carl"}));

        const int first = tree.findContactRow("ACME");
        QCOMPARE(tree.rows().at(first).text, QString("Ann"));
        const int again = tree.findContactRow("acme", first);
        QCOMPARE(tree.rows().at(again).text, QString("Carl"));
        QCOMPARE(tree.findContactRow("acme", again), -1);
        QCOMPARE(tree.rows().at(tree.findContactRow("bowl.org")).text, QString("Zed"));
    }

    void saveContactEditsItems()
    {
        const int g = store->addGroup("G", 0);
        ContactRecord c;
        c.groupId = g;
        c.setField("FirstName", "Ann");
        c.setField("LastName", QString(50, QChar(0x00E4)));
        c.setField("Country", QString::fromUtf8("Deutschland")); // 11 characters, the field holds 10
        c.picture = QByteArray("\x89PNG\r\n\x1a\n", 8);
        c.pictureExt = "png";
        c.addItem("E-mail", "ann@x.org");
        c.addItem("Phone (H)", "123");
        const qint64 id = store->saveContact(c);

        std::optional<ContactRecord> loaded = store->loadContact(id);
        QVERIFY(loaded);
        QCOMPARE(loaded->field("LastName"), QString(40, QChar(0x00E4)));
        QCOMPARE(loaded->field("Country"), QString("Deutschlan"));
        QCOMPARE(loaded->picture, c.picture);
        QCOMPARE(loaded->items.size(), 2);

        loaded->items[0].text = "ann@y.org";
        loaded->items.removeAt(1);
        loaded->addItem("Web site", "https://ann.example");
        store->saveContact(*loaded);
        const std::optional<ContactRecord> again = store->loadContact(id);
        QCOMPARE(again->items, QList<ContactItem>({{-1, "E-mail", "ann@y.org"}, {-1, "Web site", "https://ann.example"}}));
        QCOMPARE(store->LocateContactByAddress("ann@y.org")->contactId, id);
        QVERIFY(!store->LocateContactByAddress("ann@x.org"));

        ContactRecord nameless = *again;
        nameless.fields.remove("FirstName");
        QVERIFY_THROWS_EXCEPTION(KorvoError, store->saveContact(nameless));
    }

    void missingContact()
    {
        QVERIFY_THROWS_EXCEPTION(KorvoError, store->deleteContact(777));
        ContactRecord ghost;
        ghost.id = 777;
        ghost.setField("FirstName", "Ghost");
        QVERIFY_THROWS_EXCEPTION(KorvoError, store->saveContact(ghost));
    }

    void moveContact()
    {
        const int a = store->addGroup("A", 0);
        const int b = store->addGroup("B", 0);
        const qint64 id = addContact(a, "Ann", {"ann@x.org"});
        store->MoveContact(id, b);
        QCOMPARE(store->LocateContactByAddress("ann@x.org")->groupId, b);
        QVERIFY_THROWS_EXCEPTION(KorvoError, store->MoveContact(id, 9999));
        QCOMPARE(store->loadContact(id)->groupId, b);
    }

    void recipientText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Ann Lee" << "Ann Lee <a@x.org>";
        QTest::newRow("comma") << "Smith, Jr." << "\"Smith, Jr.\" <a@x.org>";
        QTest::newRow("quote and backslash") << "Ann \"Q\" Lee\\" << "\"Ann \\\"Q\\\" Lee\\\\\" <a@x.org>";
        QTest::newRow("no name") << "" << "a@x.org";
        QTest::newRow("line break") << "Ann\r\nBcc: x" << "\"Ann  Bcc: x\" <a@x.org>";
    }
    void recipientText()
    {
        QFETCH(QString, name);
        const QString text = RecipientText(name, "a@x.org");
        QTEST(text, "text");
        // The composer's own readers see one recipient with the same address.
        QCOMPARE(SplitAddress(text).address, QString("a@x.org"));
        const std::optional<MailAddress> parsed = MailAddress::Parse(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->address, QByteArray("a@x.org"));
        RecipientBox box{text, {}};
        QCOMPARE(AddRecipient(box), QString());
        QCOMPARE(box.recipients.size(), 1);
    }

    void composeToContact()
    {
        ContactRecord c;
        c.setField("FirstName", "John");
        c.setField("LastName", "Smith, Jr.");
        c.setField("DefSubject", "Q&A? 100%");
        c.defaultEditor = 2;
        const ComposeRequest one = ComposeToContact(c, "js@x.org");
        const MailtoFields fields = ParseMailto(one.mailtoText);
        QCOMPARE(fields.address, QString("\"John Smith, Jr.\" <js@x.org>"));
        QCOMPARE(fields.subject, QString("Q&A? 100%"));
        QCOMPARE(one.editor, 2);

        const ComposeRequest list = ComposeToList(c, {"a@x.org", "b@x.org"}, RecipientField::Cc);
        QCOMPARE(list.field, RecipientField::Cc);
        QCOMPARE(list.recipients, QStringList({"\"John Smith, Jr.\" <a@x.org>", "\"John Smith, Jr.\" <b@x.org>"}));
        QCOMPARE(addressListText(list.recipients, "utf-8").count('@'), 2);

        QCOMPARE(pickedRecipient(c, {-1, "Mobile", "+49 170 1"}), QString("\"John Smith, Jr.\" <+49 170 1>"));
    }

    void webUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("https") << "https://example.org/a" << "https://example.org/a";
        QTest::newRow("http upper case") << "HTTP://example.org" << "http://example.org";
        QTest::newRow("bare host") << "www.example.org" << "http://www.example.org";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("mailto") << "mailto:a@x.org" << "";
        QTest::newRow("empty") << "" << "";
    }
    void webUrl()
    {
        QFETCH(QString, text);
        QTEST(contactWebUrl(text).toString(), "url");
    }

    void itemKinds()
    {
        QCOMPARE(contactItemIcon("e-mail"), 1);
        QCOMPARE(contactItemIcon("WEB SITE"), 7);
        QCOMPARE(contactItemIcon("Skype"), 0);
        QVERIFY(isEmailItem("e-mail"));
        QVERIFY(!isContactTextColumn("ID"));
        QVERIFY(!isContactTextColumn("GroupId"));
    }
};

QTEST_GUILESS_MAIN(ContactStoreTest)
#include "tst_contactstore.moc"
