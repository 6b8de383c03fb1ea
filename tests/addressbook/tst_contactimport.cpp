#include "addressbook/ContactFileFormats.h"
#include "addressbook/ContactImport.h"
#include "addressbook/ContactStore.h"
#include "addressbook/VCard.h"
#include "common/StoreFixture.h"
#include "shell/KorvoError.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryFile>

using namespace ContactFileFormats;
using ContactImport::ColumnMapping;

namespace {

QByteArray fixture(const QString &name)
{
    return ContactImport::ReadFile(QStringLiteral(KORVO_TEST_DATA_DIR "/files/") + name);
}

// What the independent reader (tests/addressbook/reference_contacts.py) makes of a file.
QJsonArray reference(const QStringList &args)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList{QStringLiteral(KORVO_TEST_DATA_DIR "/reference_contacts.py")} + args);
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

// "Kind: text" per item, in order.
QStringList itemLines(const ContactRecord &c)
{
    QStringList lines;
    for (const ContactItem &item : c.items)
        lines << item.kind + ": " + item.text;
    return lines;
}

} // namespace

class ContactImportTest : public QObject
{
    Q_OBJECT

private slots:
    void vcard_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("fields"); // Column=value
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("pictureExt");
        QTest::newRow("2.1: quoted-printable, CHARSET, soft breaks, several TEL and EMAIL, base64 PHOTO")
            << "vcard21.vcf" << 0
            << QStringList{"FirstName=Jörg", "LastName=Müller", "Title=Dr.", "Company=Beispiel GmbH",
                           "Address1=Hauptstraße 1", "Address2=Hinterhaus", "City=Berlin", "Zip=10115", "Country=DE",
                           "Notes=Erste Zeile\nzweite Zeile"}
            << QStringList{"Phone (H): +49 30 1", "Mobile: +49 170 2", "Fax: +49 30 3", "E-mail: joerg@example.de",
                           "E-mail: jm@example.com"}
            << "png";
        QTest::newRow("3.0: folded lines, escaped commas, groups, two EMAIL, JPEG PHOTO")
            << "vcard30.vcf" << 0
            << QStringList{"FirstName=John", "MiddleName=Quincy", "LastName=Smith, Jr.", "Title=Mr.",
                           "Company=Acme, Inc.",
                           "Notes=A long note that is folded over several lines because it is longer than "
                           "seventy-five octets, with an escaped comma."}
            << QStringList{"E-mail: john.smith@acme.example", "E-mail: js@home.example", "Phone (W): +1 555 0100",
                           "Pager: +1 555 0199", "Web site: https://acme.example/~john"}
            << "jpg";
        QTest::newRow("3.0: FN alone gives the name") << "vcard30.vcf" << 1
                                                      << QStringList{"FirstName=Only", "LastName=Formatted"}
                                                      << QStringList{"E-mail: only@example.org"} << "";
        QTest::newRow("4.0: UTF-8, tel: URI, data: PHOTO, linked PHOTO not fetched")
            << "vcard40.vcf" << 0 << QStringList{"FirstName=Łukasz", "LastName=Żółw"}
            << QStringList{"E-mail: lz@example.pl", "Mobile: +48-600-000-000", "Web site: http://example.pl"} << "png";
        QTest::newRow("abook's vCard") << "abook.vcf" << 0
                                       << QStringList{"FirstName=Ann", "LastName=Lee", "Address1=1 Main St",
                                                      "Address2=Suite 5", "City=Springfield", "State=IL",
                                                      "Zip=62701", "Country=USA", "Notes=Met at the conference"}
                                       << QStringList{"Phone (H): 555-0100", "Phone (W): 555-0101",
                                                      "Mobile: 555-0102", "E-mail: ann@example.org",
                                                      "E-mail: ann.lee@work.example",
                                                      "Web site: https://ann.example"}
                                       << "";
    }
    void vcard()
    {
        QFETCH(QString, file);
        QFETCH(int, index);
        QFETCH(QStringList, fields);
        const QList<ContactRecord> contacts = VCard::Parse(fixture(file));
        QVERIFY(index < contacts.size());
        const ContactRecord &c = contacts.at(index);
        QStringList got;
        for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
            got << it.key() + "=" + it.value();
        fields.sort();
        QCOMPARE(got, fields);
        QTEST(itemLines(c), "items");
        QTEST(c.pictureExt, "pictureExt");
        if (c.pictureExt == "png")
            QVERIFY(!QImage::fromData(c.picture).isNull());
    }

    void vcardRoundTrip()
    {
        StoreFixture first;
        ContactStore source(*first.dm);
        const int group = source.openAddressBook().groups().first().id;
        QList<ContactRecord> all;
        for (const char *file : {"vcard21.vcf", "vcard30.vcf", "vcard40.vcf", "abook.vcf"})
            all << VCard::Parse(fixture(file));
        ContactRecord odd;
        odd.setField("FirstName", "Semi;colon\\back");
        odd.setField("Notes", "line one\nline two, with; specials");
        odd.addItem("Skype", "live:odd");
        odd.addItem("E-mail", "odd@example.org");
        all << odd;
        QCOMPARE(source.importContacts(group, all), all.size());

        QList<ContactRecord> stored;
        const ContactGroupTree sourceTree = source.loadTree();
        for (const auto *summary : sourceTree.contactsOf(group))
            stored << *source.loadContact(summary->id);
        const QByteArray vcf = VCard::Write(stored);
        for (const QByteArray &line : vcf.split('\n'))
            QVERIFY2(line.size() <= 76, line.constData()); // 75 octets and the CR

        StoreFixture second;
        ContactStore target(*second.dm);
        const int into = target.openAddressBook().groups().first().id;
        target.importContacts(into, VCard::Parse(vcf));
        const ContactGroupTree targetTree = target.loadTree();
        const QList<const ContactSummary *> back = targetTree.contactsOf(into);
        QCOMPARE(back.size(), stored.size());
        for (int i = 0; i < stored.size(); ++i) {
            const ContactRecord again = *target.loadContact(back.at(i)->id);
            QCOMPARE(again.fields, stored.at(i).fields);
            QCOMPARE(itemLines(again), itemLines(stored.at(i)));
            QCOMPARE(again.picture, stored.at(i).picture);
            QCOMPARE(again.pictureExt, stored.at(i).pictureExt);
        }
    }

    void ldifAgainstPython_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("abook --convert") << "abook.ldif";
        QTest::newRow("python3-ldap writer: folding, base64, comments, mixed case") << "ldapsearch-style.ldif";
    }
    void ldifAgainstPython()
    {
        QFETCH(QString, file);
        const QList<ContactRecord> contacts = parseLdif(fixture(file));
        const QJsonArray expected = reference({"ldif", QStringLiteral(KORVO_TEST_DATA_DIR "/files/") + file});
        QVERIFY(!expected.isEmpty());
        QCOMPARE(contacts.size(), expected.size());
        for (int i = 0; i < contacts.size(); ++i) {
            const QJsonObject e = expected.at(i).toObject();
            const ContactRecord &c = contacts.at(i);
            QCOMPARE(c.itemTexts("E-mail"), strings(e["mail"]));
            if (!strings(e["sn"]).isEmpty()) {
                QCOMPARE(c.field("LastName"), strings(e["sn"]).first());
                QCOMPARE(c.field("FirstName"), strings(e["givenname"]).value(0));
            } else {
                ContactRecord byName;
                splitPersonName(strings(e["cn"]).first(), byName);
                QCOMPARE(c.fields.value("FirstName"), byName.field("FirstName"));
                QCOMPARE(c.fields.value("LastName"), byName.field("LastName"));
            }
        }
    }

    void ldifFields()
    {
        const QList<ContactRecord> abook = parseLdif(fixture("abook.ldif"));
        QCOMPARE(abook.first().field("Address1"), QString("1 Main St"));
        QCOMPARE(abook.first().field("Address2"), QString("Suite 5"));
        QCOMPARE(abook.first().field("City"), QString("Springfield"));
        QCOMPARE(itemLines(abook.first()),
                 QStringList({"E-mail: ann@example.org", "E-mail: ann.lee@work.example", "Phone (H): 555-0100",
                              "Phone (W): 555-0101", "Mobile: 555-0102", "Web site: https://ann.example"}));
        const QList<ContactRecord> ldap = parseLdif(fixture("ldapsearch-style.ldif"));
        QCOMPARE(ldap.first().field("Notes"), QString(" leading blank needs base64"));
        QCOMPARE(ldap.first().field("Address1"), QString("Storgatan 1"));

        // An encoded mail attribute is decoded before it is matched; a streetaddress of two
        // lines fills two address fields.
        const QByteArray text = "version: 1\n\ndn: cn=x\ncn: X Y\nMAIL:: eEBleGFtcGxlLm9yZw==\n"
                                "streetaddress:: TGluZSBvbmUKTGluZSB0d28=\n\n";
        const QList<ContactRecord> encoded = parseLdif(text);
        QCOMPARE(encoded.size(), 1);
        QCOMPARE(itemLines(encoded.first()), QStringList({"E-mail: x@example.org"}));
        QCOMPARE(encoded.first().field("Address2"), QString("Line two"));
        QVERIFY(!encoded.first().fields.contains("Address3"));
    }

    void delimited_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("quoted delimiter") << "a,\"b,c\",d\n" << ","
                                          << QList<QStringList>{{"a", "b,c", "d"}};
        QTest::newRow("doubled quotes") << "\"say \"\"hi\"\"\",x" << ","
                                        << QList<QStringList>{{"say \"hi\"", "x"}};
        QTest::newRow("line break inside quotes") << "\"1 Main St\r\nSuite 5\",y\r\nz,w\r\n" << ","
                                                  << QList<QStringList>{{"1 Main St\r\nSuite 5", "y"}, {"z", "w"}};
        QTest::newRow("blank lines are no rows") << "a,b\n\n\r\nc,d\n\n" << ","
                                                 << QList<QStringList>{{"a", "b"}, {"c", "d"}};
        QTest::newRow("BOM") << QString(QChar(0xFEFF)) + "Name;Mail\nAnn;a@x" << ";"
                             << QList<QStringList>{{"Name", "Mail"}, {"Ann", "a@x"}};
        QTest::newRow("empty fields kept") << ",,\n" << "," << QList<QStringList>{{"", "", ""}};
        QTest::newRow("empty quoted field is a row") << "\"\"\n" << "," << QList<QStringList>{{""}};
        QTest::newRow("CR line ends") << "a\rb" << "," << QList<QStringList>{{"a"}, {"b"}};
    }
    void delimited()
    {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QTEST(parseDelimited(text, delimiter.at(0)), "rows");
    }

    void delimitedAgainstPython_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("Python csv with a BOM and line breaks") << "python-bom.csv";
        QTest::newRow("abook --convert csv") << "abook.csv";
    }
    void delimitedAgainstPython()
    {
        QFETCH(QString, file);
        const QList<QStringList> rows = parseDelimited(ContactImport::DecodeText(fixture(file)), u',');
        const QJsonArray expected = reference({"csv", QStringLiteral(KORVO_TEST_DATA_DIR "/files/") + file, ","});
        QVERIFY(!expected.isEmpty());
        QCOMPARE(rows.size(), expected.size());
        for (int i = 0; i < rows.size(); ++i) {
            QStringList normalized = rows.at(i);
            // Python's csv module hands a quoted CR LF back as written, we do too.
            QCOMPARE(normalized, strings(expected.at(i)));
        }
    }

    void columnMapping()
    {
        ColumnMapping mapping(3);
        QVERIFY(!mapping.assign(0, "ID"));
        QVERIFY(!mapping.assign(0, "GroupId"));
        QVERIFY(!mapping.assign(0, "Picture"));
        QVERIFY(!mapping.assign(0, "LastName\" = 1; --"));
        QVERIFY(mapping.isEmpty());
        QVERIFY(mapping.assign(0, "FullName"));
        QVERIFY(mapping.assign(1, "Item.E-mail"));
        QVERIFY(!mapping.assign(2, "FullName")); // each target once
        QVERIFY(!mapping.assign(5, "Company"));
        QVERIFY(mapping.assign(2, "Company"));
        const auto offer = mapping.available(2);
        QVERIFY(std::none_of(offer.begin(), offer.end(), [](const auto &e) { return e.second == "FullName"; }));
        QVERIFY(std::any_of(offer.begin(), offer.end(), [](const auto &e) { return e.second == "Company"; }));

        const QList<QStringList> rows = parseDelimited(ContactImport::DecodeText(fixture("python-bom.csv")), u',');
        const QList<ContactRecord> contacts = contactsFromRows(rows, mapping, true);
        QCOMPARE(contacts.size(), rows.size() - 1);
        QCOMPARE(contacts.at(0).field("FirstName"), QString("Ann"));
        QCOMPARE(contacts.at(0).field("Company"), QString("Acme, Inc."));
        QCOMPARE(contacts.at(1).field("LastName"), QString("Müller"));
        QCOMPARE(contacts.at(2).field("LastName"), QString("Smith"));
        QCOMPARE(itemLines(contacts.at(2)), QStringList({"E-mail: smith@example.com"}));

        // Values beyond the grid's columns are dropped; "Full name" keeps three words.
        ColumnMapping narrow(1);
        narrow.assign(0, "FullName");
        const ContactRecord four = narrow.contactFrom({"John Ronald Reuel Tolkien", "extra@x.org"});
        QCOMPARE(four.field("LastName"), QString("Reuel"));
        QVERIFY(four.items.isEmpty());
    }

    void eudora()
    {
        const QString text = "alias work a@x.org, \"Lee, Ann\" <b@x.org>,c@x.org\n"
                             "note work <first:Ann><last:Lee><company:Acme><phone:1\x03" "2><address:1 Main St\x03Suite 5>Free text\n"
                             "ALIAS \"John Smith\" js@x.org\n"
                             "Note \"John Smith\" <name:John Q Smith><fax:9>\n"
                             "# a comment\n"
                             "alias solo solo@x.org\n";
        const QList<ContactRecord> contacts = parseEudora(text);
        QCOMPARE(contacts.size(), 3);
        QCOMPARE(itemLines(contacts.at(0)), QStringList({"E-mail: a@x.org", "E-mail: b@x.org", "E-mail: c@x.org",
                                                         "Phone (H): 1", "Phone (H): 2"}));
        QCOMPARE(contacts.at(0).field("FirstName"), QString("Ann"));
        QCOMPARE(contacts.at(0).field("Company"), QString("Acme"));
        QCOMPARE(contacts.at(0).field("Address2"), QString("Suite 5"));
        QCOMPARE(contacts.at(0).field("Notes"), QString("Free text"));
        QCOMPARE(contacts.at(1).field("FirstName"), QString("John"));
        QCOMPARE(contacts.at(1).field("MiddleName"), QString("Q"));
        QCOMPARE(itemLines(contacts.at(1)), QStringList({"E-mail: js@x.org", "Fax: 9"}));
        QCOMPARE(contacts.at(2).field("LastName"), QString("solo"));
    }

    void importIsOneTransaction()
    {
        StoreFixture fx;
        ContactStore store(*fx.dm);
        const int group = store.openAddressBook().groups().first().id;
        auto count = [&](const char *table) {
            QSqlQuery q(fx.dm->settingsConnection());
            return q.exec(QString("SELECT COUNT(*) FROM \"%1\"").arg(table)) && q.next() ? q.value(0).toInt() : -1;
        };
        QList<ContactRecord> contacts = parseEudora("alias a a@x.org\nalias b b@x.org\nalias c boom@x.org\n");
        QVERIFY_THROWS_EXCEPTION(KorvoError, store.importContacts(group + 100, contacts));
        QSqlQuery trigger(fx.dm->settingsConnection());
        QVERIFY(trigger.exec("CREATE TEMP TRIGGER failing BEFORE INSERT ON \"AddressesItems\" "
                             "WHEN NEW.\"Text\" = 'boom@x.org' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        QVERIFY_THROWS_EXCEPTION(KorvoError, store.importContacts(group, contacts));
        QCOMPARE(count("Addresses"), 0);
        QCOMPARE(count("AddressesItems"), 0);
        QVERIFY(trigger.exec("DROP TRIGGER failing"));
        QCOMPARE(store.importContacts(group, contacts), 3);
        QCOMPARE(count("AddressesItems"), 3);
    }

    void readContactFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("mails");
        QTest::newRow("LDIF") << "abook.ldif" << int(Format::Ldif)
                              << QStringList{"ann@example.org", "ann.lee@work.example", "jm@example.de", "js@example.com"};
        QTest::newRow("vCard") << "vcard40.vcf" << int(Format::VCard) << QStringList{"lz@example.pl"};
        QTest::newRow("delimited") << "python-bom.csv" << int(Format::Delimited)
                                   << QStringList{"ann@example.org", "jm@example.de", "smith@example.com"};
    }
    void readContactFile()
    {
        QFETCH(QString, file);
        QFETCH(int, format);
        DelimitedOptions options;
        options.mapping = ColumnMapping(2);
        options.mapping.assign(1, "Item.E-mail");
        options.ignoreFirstLine = true;
        const QList<ContactRecord> contacts =
            ReadContactFile(QStringLiteral(KORVO_TEST_DATA_DIR "/files/") + file, Format(format), options);
        QStringList mails;
        for (const ContactRecord &c : contacts)
            mails << c.itemTexts("E-mail");
        QTEST(mails, "mails");
    }

    void valuesCutByCharacters()
    {
        StoreFixture fx;
        ContactStore store(*fx.dm);
        const int group = store.openAddressBook().groups().first().id;
        ContactRecord c;
        c.setField("FirstName", QString(45, QChar(0x00F6)));
        const std::u32string faces(41, U'\U0001F600');
        c.addItem(QString(25, u'k'), QString::fromUcs4(faces.data(), qsizetype(faces.size())));
        store.importContacts(group, {c});
        const ContactRecord back = *store.loadContact(store.loadTree().contactsOf(group).first()->id);
        QCOMPARE(back.field("FirstName"), QString(40, QChar(0x00F6)));
        QCOMPARE(back.items.first().kind.size(), 20);
        // 80 UTF-16 units hold 40 of these characters; none is cut in half.
        QCOMPARE(back.items.first().text.size(), 80);
        QVERIFY(!back.items.first().text.back().isHighSurrogate());
    }

    void fileCapAndCharset()
    {
        QTemporaryFile big;
        QVERIFY(big.open());
        big.write(QByteArray(2048, 'x'));
        big.flush();
        QVERIFY_THROWS_EXCEPTION(KorvoError, ContactImport::ReadFile(big.fileName(), 1024));
        QCOMPARE(ContactImport::ReadFile(big.fileName(), 4096).size(), 2048);
        QVERIFY_THROWS_EXCEPTION(KorvoError, ContactImport::ReadFile("/nonexistent/contacts.csv"));

        QCOMPARE(ContactImport::DecodeText("J\xC3\xB6rg"), QString::fromUtf8("Jörg"));
        QCOMPARE(ContactImport::DecodeText("J\xF6rg"), QString::fromUtf8("Jörg"));
        QCOMPARE(ContactImport::DecodeText(QByteArray("\xFF\xFEJ\x00\xF6\x00", 6)), QString::fromUtf8("Jö"));
        QCOMPARE(ContactImport::DecodeText("J\xF6rg", "iso-8859-2"), QString::fromUtf8("Jörg"));
    }
};

QTEST_GUILESS_MAIN(ContactImportTest)
#include "tst_contactimport.moc"
