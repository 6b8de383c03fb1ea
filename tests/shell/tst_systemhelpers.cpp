/*
 * Checks the helpers that find the profile folder, accept and open web addresses, recognise IPv4
 * addresses, read the DNS server, run programs and look up the default application. Most tests are
 * tables: a _data slot fills the rows and the slot of the same name runs once per row.
 * Environment, opener and file path are passed in as arguments where the helper allows it, so
 * those tests do not depend on the machine. The console tests run real programs, and
 * associatedCommand changes this process's environment, so a slot added after it would see the
 * changed variables.
 */
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/ProfileFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_systemhelpers : public QObject
{
    Q_OBJECT

private slots:
    void profileFolder_data();
    void profileFolder();
    void webAddress_data();
    void webAddress();
    void openUrlCallsTheOpenerOnlyForWebAddresses();
    void isIPv4Address_data();
    void isIPv4Address();
    void findDnsServer_data();
    void findDnsServer();
    void consoleOutput();
    void consoleOutputRunsNoShell();
    void consoleOutputFailures();
    void associatedCommand();
};

// The rows fix the order of the sources: the --profile option, KORVOMAIL_PROFILE, the executable's
// folder if it holds a SysVar.ini, XDG_DATA_HOME, and last .local/share below HOME. Rows that
// offer several sources at once prove which one wins. The result ends in a slash whether or not
// the input did.
void tst_systemhelpers::profileFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("portable"); // the executable's folder holds a SysVar.ini
    QTest::addColumn<QString>("expected"); // @EXE@ for the executable's folder, @CWD@ for the current one

    const QStringList home{"HOME=/home/u"};
    QTest::newRow("option wins") << QStringList{"korvomail", "--profile", "/p/opt"}
                                 << QStringList{"KORVOMAIL_PROFILE=/p/env", "HOME=/home/u"} << true << "/p/opt/";
    QTest::newRow("option with =") << QStringList{"korvomail", "--profile=/p/opt/"} << home << false << "/p/opt/";
    // A relative path is resolved against the current folder, so "rel" started in /w gives
    // /w/rel/.
    QTest::newRow("relative option") << QStringList{"korvomail", "--profile", "rel"} << home << false << "@CWD@rel/";
    QTest::newRow("variable") << QStringList{"korvomail"} << QStringList{"KORVOMAIL_PROFILE=/p/env", "HOME=/home/u"}
                              << true << "/p/env/";
    QTest::newRow("portable executable folder") << QStringList{"korvomail"} << home << true << "@EXE@";
    QTest::newRow("XDG data home") << QStringList{"korvomail"} << QStringList{"XDG_DATA_HOME=/x/data", "HOME=/home/u"}
                                   << false << "/x/data/KorvoMail/";
    QTest::newRow("relative XDG data home is ignored") << QStringList{"korvomail"}
                                                       << QStringList{"XDG_DATA_HOME=data", "HOME=/home/u"} << false
                                                       << "/home/u/.local/share/KorvoMail/";
    // The first argument is the program's own name, so even "--profile" in that place must not be
    // read as an option.
    QTest::newRow("program name is no option") << QStringList{"--profile"} << home << false
                                                << "/home/u/.local/share/KorvoMail/";
}

void tst_systemhelpers::profileFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, portable);
    QFETCH(QString, expected);
    QTemporaryDir exe;
    if (portable) {
        // Opening the file for writing creates it empty, and its mere presence is enough to make
        // the folder portable.
        QFile file(exe.filePath(QStringLiteral("SysVar.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Starts out empty, so the variables of the real environment play no part.
    QProcessEnvironment env;
    // The value is everything after the first equals sign, so a value may contain further ones.
    for (const QString &entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    // The temporary folder's name is known only now, after the table was filled, hence the
    // placeholders.
    expected.replace(QStringLiteral("@EXE@"), exe.path() + u'/');
    expected.replace(QStringLiteral("@CWD@"), QDir::currentPath() + u'/');
    QCOMPARE(ProfileFolder(arguments, env, exe.path() + u'/'), expected);
}

void tst_systemhelpers::webAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::newRow("http kept") << "http://x.org/a?b=1" << "http://x.org/a?b=1";
    QTest::newRow("https kept, never http://https://") << "https://x.org/" << "https://x.org/";
    // Scheme and host come back in lower case, as QUrl normalises them.
    QTest::newRow("scheme in capitals") << "HTTPS://X.org/" << "https://x.org/";
    QTest::newRow("blanks around") << "  https://x.org  " << "https://x.org";
    QTest::newRow("www gets http") << "www.x.org" << "http://www.x.org";
    QTest::newRow("host and port") << "www.x.org:8080/p" << "http://www.x.org:8080/p";
    QTest::newRow("mailto refused") << "mailto:bob@x.org" << "";
    QTest::newRow("javascript refused") << "javascript:alert(1)" << "";
    QTest::newRow("file refused") << "file:///etc/passwd" << "";
    QTest::newRow("ftp refused") << "ftp://x.org/" << "";
    QTest::newRow("scheme-relative refused") << "//x.org/" << "";
    // An accepted scheme is not enough: without a host the address is refused.
    QTest::newRow("no host") << "http://" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_systemhelpers::webAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    const QUrl result = WebAddress(text);
    // A refused address comes back as an invalid QUrl, which is mapped to the empty string used in
    // the table.
    QCOMPARE(result.isValid() ? result.toString() : QString(), url);
}

void tst_systemhelpers::openUrlCallsTheOpenerOnlyForWebAddresses()
{
    QList<QUrl> opened;
    const auto opener = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    QVERIFY(OpenUrl(QStringLiteral("https://x.org"), opener));
    QVERIFY(!OpenUrl(QStringLiteral("file:///etc/passwd"), opener));
    // One entry only: the file address was turned down before the opener was called.
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://x.org"))});
    // The address is acceptable here, so the false comes from the opener, whose result is passed
    // on.
    QVERIFY(!OpenUrl(QStringLiteral("www.x.org"), [](const QUrl &) { return false; }));
}

// The rule is narrower than plain dotted notation: the first part must not be 0 and 255 is
// refused, while 254 is the highest value shown to pass.
void tst_systemhelpers::isIPv4Address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("10.0.0.1") << "10.0.0.1" << true;
    QTest::newRow("254.254.254.254") << "254.254.254.254" << true;
    QTest::newRow("first part 0") << "0.1.2.3" << false;
    QTest::newRow("255 refused") << "10.0.0.255" << false;
    QTest::newRow("three parts and a dot") << "10.0.0." << false;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    // General number parsers often accept a sign, a leading blank or a hex prefix, so this row and
    // the next two call for a check on the digits themselves.
    QTest::newRow("sign") << "+1.2.3.4" << false;
    QTest::newRow("blank") << "1.2.3. 4" << false;
    QTest::newRow("hex") << "0x1.2.3.4" << false;
    // Too large for 32 bits; it must be refused rather than wrap round to a small number.
    QTest::newRow("huge") << "1.2.3.99999999999" << false;
    QTest::newRow("IPv6") << "::1" << false;
}

void tst_systemhelpers::isIPv4Address()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsIPv4Address(text), valid);
}

void tst_systemhelpers::findDnsServer_data()
{
    QTest::addColumn<QByteArray>("resolvConf"); // null: no file
    QTest::addColumn<QString>("server");
    QTest::newRow("first of two") << QByteArray("# Generated\nsearch example.org\nnameserver 192.168.1.1\nnameserver 8.8.8.8\n")
                                  << "192.168.1.1";
    QTest::newRow("stub resolver") << QByteArray("nameserver 127.0.0.53\noptions edns0 trust-ad\n") << "127.0.0.53";
    // The first four entries fall out in turn: first part 0, a part of 255, no address, not an
    // address. The fifth is taken in spite of its indentation, repeated blanks and trailing
    // comment.
    QTest::newRow("unusable entries skipped")
        << QByteArray("nameserver 0.1.2.3\nnameserver 10.0.0.255\nnameserver\nnameserver not-an-ip\n"
                      "  nameserver   10.1.2.3   # office\n")
        << "10.1.2.3";
    QTest::newRow("commented out") << QByteArray("#nameserver 10.0.0.1\n; nameserver 10.0.0.2\n") << "";
    // The first usable entry wins whatever its family, and the interface after the percent sign
    // stays part of the result.
    QTest::newRow("IPv6") << QByteArray("nameserver fe80::1%eth0\nnameserver 10.0.0.1\n") << "fe80::1%eth0";
    // A default-constructed QByteArray is null, which findDnsServer tells apart from empty
    // contents; no file is created for it.
    QTest::newRow("no file") << QByteArray() << "";
}

void tst_systemhelpers::findDnsServer()
{
    QFETCH(QByteArray, resolvConf);
    QFETCH(QString, server);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("resolv.conf"));
    if (!resolvConf.isNull()) {
        // Leaving this block closes the file and flushes it, so FindDnsServer reads the full
        // contents.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(resolvConf);
    }
    QCOMPARE(FindDnsServer(path), server);
}

void tst_systemhelpers::consoleOutput()
{
    // The old entry must be gone afterwards: the list is replaced, not appended to.
    QStringList lines{QStringLiteral("old")};
    // Python buffers standard output when it goes to a pipe. Without the flush, "err" could arrive
    // before "out" and the order check below would fail.
    GetConsoleOutput(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys; print('out'); sys.stdout.flush(); sys.stderr.write('err\\n')")},
                     lines);
    QCOMPARE(lines, (QStringList{"out", "err"}));

    // Runs in the program's folder, or in the executable's when given without one.
    GetConsoleOutput(QStringLiteral("/usr/bin/pwd"), {}, lines);
    QCOMPARE(lines, QStringList{"/usr/bin"});
    GetConsoleOutput(QStringLiteral("pwd"), {}, lines);
    // pwd prints the path with symbolic links resolved, so the expected folder is made canonical
    // too.
    QCOMPARE(lines, QStringList{QDir(QCoreApplication::applicationDirPath()).canonicalPath()});
}

void tst_systemhelpers::consoleOutputRunsNoShell()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    // A shell would run touch from any of these forms. Passed on as a single argument, the text
    // must come back from printf unchanged and the marker file must not appear.
    const QString argument = QStringLiteral("$(touch %1); `touch %1` | touch %1").arg(marker);
    QStringList lines;
    GetConsoleOutput(QStringLiteral("/usr/bin/printf"), {QStringLiteral("%s\\n"), argument}, lines);
    QCOMPARE(lines, QStringList{argument});
    QVERIFY(!QFile::exists(marker));
}

void tst_systemhelpers::consoleOutputFailures()
{
    QStringList lines;
    // Caught by hand because the message is compared in full, including the command line with
    // program and argument joined by a blank.
    try {
        GetConsoleOutput(QStringLiteral("/no/such/program"), {QStringLiteral("-x")}, lines);
        QFAIL("no error raised");
    } catch (const KorvoError &error) {
        QCOMPARE(error.message(),
                 QStringLiteral("CreateProcess() in function GetConsoleOuput() failed!\nCommand line = /no/such/program -x"));
    }
    // The limit of 200 ms runs out long before the ten seconds of sleep, and running over it
    // raises the same error type as a failed start.
    QVERIFY_THROWS_EXCEPTION(KorvoError, GetConsoleOutput(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("10")}, lines, 200));
}

void tst_systemhelpers::associatedCommand()
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    // Opening a QFile for writing does not create missing folders, so both must exist first.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data/applications"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("config"))));
    QFile entry(dir.filePath(QStringLiteral("data/applications/testbrowser.desktop")));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=true %u\nMimeType=text/html;\n");
    // Closing writes the buffered text to disk before the lookup reads it.
    entry.close();
    QFile defaults(dir.filePath(QStringLiteral("config/mimeapps.list")));
    QVERIFY(defaults.open(QIODevice::WriteOnly));
    defaults.write("[Default Applications]\ntext/html=testbrowser.desktop\n");
    defaults.close();

    // The answer is the file name of the desktop entry, not the command on its Exec line.
    QCOMPARE(AssociatedCommand(QStringLiteral(".html")), QStringLiteral("testbrowser.desktop"));
    // The leading dot is optional, and htm leads to the same text/html type as html.
    QCOMPARE(AssociatedCommand(QStringLiteral("htm")), QStringLiteral("testbrowser.desktop"));
    // An unknown extension gives an empty string, not an error.
    QCOMPARE(AssociatedCommand(QStringLiteral(".nosuchextension")), QString());
}

QTEST_GUILESS_MAIN(tst_systemhelpers)
#include "tst_systemhelpers.moc"
