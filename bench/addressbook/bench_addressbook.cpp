// bench_addressbook [--count N] [--groups G]
// The address book with N contacts (default 10,000) in G groups (default 200, nested three
// deep): reading the tree from the tables, opening the window on it (offscreen unless a
// platform is set), and importing N contacts from a delimited file and from a vCard file,
// each parsed and stored in one transaction.
#include "addressbook/ContactFileFormats.h"
#include "addressbook/ContactStore.h"
#include "addressbook/VCard.h"
#include "addressbook/ui/AddressBookWindow.h"
#include "addressbook/ui/ContactsPanel.h"
#include "store/DM.h"

#include "../common/ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void print(const char *what, qint64 items, double seconds)
{
    std::printf("%-44s %9lld %10.3f s %12.0f /s\n", what, static_cast<long long>(items), seconds,
                seconds > 0 ? items / seconds : 0.0);
}

double seconds(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

ContactRecord sampleContact(int i)
{
    ContactRecord c;
    c.setField("FirstName", QStringLiteral("First%1").arg(i));
    c.setField("LastName", QStringLiteral("Last, %1").arg(i % 977));
    c.setField("Company", QStringLiteral("Company %1").arg(i % 53));
    c.setField("City", QStringLiteral("City %1").arg(i % 101));
    c.addItem("E-mail", QStringLiteral("person%1@example.org").arg(i));
    c.addItem("Phone (W)", QStringLiteral("+1 555 %1").arg(i, 6, 10, QChar(u'0')));
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 10000;
    int groups = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == "--count")
            count = args.at(i + 1).toInt();
        else if (args.at(i) == "--groups")
            groups = args.at(i + 1).toInt();
    }
    if (count <= 0 || groups <= 0) {
        std::fprintf(stderr, "usage: bench_addressbook [--count N] [--groups G]\n");
        return 2;
    }

    QTemporaryDir dir;
    TDM1 dm;
    dm.setMailPath(dir.path() + "/Mails/");
    dm.setSettingsPath(dir.path() + "/Data");
    dm.Start();
    ContactStore store(dm);

    // Groups: a third at the top, the rest under the group made two before, so the tree
    // has depth.
    QList<int> ids;
    for (int g = 0; g < groups; ++g)
        ids << store.addGroup(QStringLiteral("Group %1").arg(g), g % 3 == 0 || ids.size() < 2 ? 0 : ids.at(g - 2));
    QList<QList<ContactRecord>> perGroup(groups);
    for (int i = 0; i < count; ++i)
        perGroup[i % groups] << sampleContact(i);
    QElapsedTimer t;
    t.start();
    for (int g = 0; g < groups; ++g)
        store.importContacts(ids.at(g), perGroup.at(g));
    print("store contacts (one transaction per group)", count, seconds(t));

    t.restart();
    const ContactGroupTree tree = store.openAddressBook();
    print("open: purge and read the tree", tree.rows().size(), seconds(t));

    t.restart();
    {
        ContactsPanel panel(store);
        panel.show();
        app.processEvents();
        print("contacts panel of the folder tree filled", count, seconds(t));
    }

    t.restart();
    {
        TfrmAddressBook window(store, false);
        window.show();
        app.processEvents();
        print("open the window (tree read and shown)", count, seconds(t));
        t.restart();
        int hits = 0;
        for (int row = window.tree().findContactRow("person9"); row >= 0; row = window.tree().findContactRow("person9", row))
            ++hits;
        print("search walk over every row", hits, seconds(t));
    }

    // Imports into one empty group each.
    QString csv = QStringLiteral("Name,E-mail,Company\r\n");
    QList<ContactRecord> all;
    for (int i = 0; i < count; ++i) {
        const ContactRecord c = sampleContact(i);
        csv += QStringLiteral("\"%1 %2\",%3,\"%4\"\r\n").arg(c.field("FirstName"), c.field("LastName"),
                                                           c.items.first().text, c.field("Company"));
        all << c;
    }
    const QByteArray vcf = VCard::Write(all);

    const int csvGroup = store.addGroup("CSV import", 0);
    t.restart();
    ContactImport::ColumnMapping mapping(3);
    mapping.assign(0, "FullName");
    mapping.assign(1, "Item.E-mail");
    mapping.assign(2, "Company");
    const QList<ContactRecord> fromCsv =
        ContactFileFormats::contactsFromRows(ContactFileFormats::parseDelimited(csv, u','), mapping, true);
    const int csvStored = store.importContacts(csvGroup, fromCsv);
    print("import CSV (parse and store)", csvStored, seconds(t));

    const int vcfGroup = store.addGroup("vCard import", 0);
    t.restart();
    const int vcfStored = store.importContacts(vcfGroup, VCard::Parse(vcf));
    print("import vCard (parse and store)", vcfStored, seconds(t));
    std::printf("%-44s %9lld KiB\n", "peak memory (VmHWM)", static_cast<long long>(korvo::bench::statusKiB("VmHWM")));
    return csvStored == count && vcfStored == count ? 0 : 1;
}
