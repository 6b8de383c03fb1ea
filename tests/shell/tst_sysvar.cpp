/*
 * Checks how SysVar.ini becomes a Settings record and how changes get back into the file. init()
 * gives each test function and each data row a fresh profile folder; the tests put SysVar.ini and
 * its companion text files there, call LoadSettings with profileFolder set, and compare the record
 * or the bytes left on disk. The table in expectedKeys() drives the per-key rows and is matched by
 * name with settingKeys(), so the two lists must stay in step. Expected file contents are compared
 * byte for byte, which also covers comments, order and blank lines that a write must leave alone.
 */
#include "shell/FlatSysVarManager.h"
#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/SettingKeys.h"
#include "shell/SysVar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// What each key of the file reads as when it is absent and when it holds a value.
struct ExpectedKey
{
    // Section and key joined by one slash; keys_data() splits it there to build the file text.
    const char *name;
    QVariant whenMissing;
    // Raw text placed after the equals sign, so "0" here stands beside false or 0 in presentValue.
    const char *present;
    QVariant presentValue;
    // True for booleans as well as integers: these get an extra row with unparsable text, which
    // must read as whenMissing.
    bool numeric;
};

const QList<ExpectedKey> &expectedKeys()
{
    // Built once, on the first call, and handed out by reference afterwards. The C++ type of each
    // literal fixes the type held by the QVariant, so text values are wrapped in QString and not
    // left as char pointers.
    static const QList<ExpectedKey> keys{
        {"General/EmptyDeletedOnExit", true, "0", false, true},
        {"General/MenuTheme", 2, "0", 0, true},
        {"General/ShowDownloadStatus", true, "0", false, true},
        {"General/CloseRASOnDone", true, "0", false, true},
        {"General/WorkOffLine", true, "0", false, true},
        {"General/ShowTipOfDay", true, "0", false, true},
        {"MailView/MarkReadAfterXSeconds", false, "1", true, true},
        {"MailView/MarkReadTime", 5, "30", 30, true},
        {"MailView/MarkReadNext", true, "0", false, true},
        {"MailView/MarkReadMan", false, "1", true, true},
        {"MailView/AllowHTML", true, "0", false, true},
        {"MailView/AllowHTMLDownload", 2, "0", 0, true},
        {"MailView/AllAttachments", true, "0", false, true},
        {"Receive/DoNotSaveDublicates", true, "0", false, true},
        {"Receive/PreviewMail", true, "0", false, true},
        {"Receive/OpenInboxAfterDownload", true, "0", false, true},
        {"Receive/DownloadOnStartup", false, "1", true, true},
        {"Receive/DownloadOnInterval", false, "1", true, true},
        {"Receive/DownloadInterval", 15, "60", 60, true},
        {"Receive/PlaySound", true, "0", false, true},
        {"Receive/SoundFile", QString(), "/usr/share/sounds/new mail.wav", QString("/usr/share/sounds/new mail.wav"), false},
        {"Receive/FlashLed", false, "1", true, true},
        {"Receive/Receipt", 0, "2", 2, true},
        {"Receipt/SubjectPrefix", QString("Receipt"), "Read", QString("Read"), false},
        {"Receipt/Body", QString(DefaultReceiptBody), "Seen; 100%, %%DATE_TIME%%", QString("Seen; 100%, %%DATE_TIME%%"), false},
        {"ComposeMail/DefaultEditorPlain", true, "0", false, true},
        {"ComposeMail/DefaultEditorHtml", false, "1", true, true},
        {"ComposeMail/ZipMode", 2, "0", 0, true},
        {"ComposeMail/ReplyChar", QString(">"), "|", QString("|"), false},
        {"ComposeMail/ReplySubjectPrefix", QString("Re"), "AW", QString("AW"), false},
        {"ComposeMail/ForwardSubjectPrefix", QString("Fw"), "WG", QString("WG"), false},
        {"ComposeMail/DefaultCharset", 15, "27", 27, true},
        {"FixedFont/FontName", QString("Courier New"), "DejaVu Sans Mono", QString("DejaVu Sans Mono"), false},
        {"FixedFont/FontSize", 10, "12", 12, true},
        {"FixedFont/FontCharSet", 1, "0", 0, true},
        {"VariableFont/FontName", QString("Courier New"), "Arial", QString("Arial"), false},
        {"VariableFont/FontSize", 10, "14", 14, true},
        {"VariableFont/FontCharSet", 1, "2", 2, true},
        {"Find/MaxResult", 1000, "50", 50, true},
        {"Find/MaxSearchLines", 200, "20", 20, true},
        {"Find/FastReadChunk", 8192, "4096", 4096, true},
        {"SPAM/Action", 2, "0", 0, true},
        // On only with an accepted-addresses file (acceptedAddresses below).
        {"SPAM/OnlyAcceptedAddresses", false, "0", false, true},
        {"SPAM/DnsServer", QString(), "127.0.0.1:5353", QString("127.0.0.1:5353"), false},
        {"NetworkProxie/On", false, "1", true, true},
        {"NetworkProxie/Server", QString(), "proxy.example", QString("proxy.example"), false},
        {"NetworkProxie/Port", 0, "3128", 3128, true},
        {"Network_SMTP/Port", 25, "587", 587, true},
        {"Network_POP3/Port", 110, "995", 995, true},
        {"Network_IMAP/Port", 143, "993", 993, true},
        {"Network_HTTP/Port", 80, "8080", 8080, true},
        {"Web/HomeUrl", QString(DefaultHomeUrl), "https://x.example/", QString("https://x.example/"), false},
        {"Accounts/UseWizard", true, "0", false, true},
        {"Accounts/HttpMailDomain", QString(DefaultHttpMailDomain), "mail.example", QString("mail.example"), false},
        {"TipOfDay/LastTip", -1, "3", 3, true},
    };
    return keys;
}

// The key of the settings list by its Section/Key name.
const SettingKey *settingKey(const QString &name)
{
    // The loop variable is a reference, so the address returned is that of the list element itself
    // and not of a copy that dies with the loop.
    for (const SettingKey &key : settingKeys()) {
        if (key.name() == name)
            return &key;
    }
    // An unknown name gives null, so callers must check before using the result, as keys() does.
    return nullptr;
}

// Gives the raw bytes without line-end translation, which the exact file comparisons need. A file
// that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier content, because WriteOnly truncates. The data reaches the disk when the
// QFile is destroyed on return, so a load that follows sees all of it. QVERIFY returns from this
// helper only: a failed open marks the test as failed, but the calling test still goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class tst_sysvar : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees files left by another.
    void init();

    void newFileHasTheFirstRunValues();
    void everyKeyHasItsExpectations();
    void keys_data();
    void keys();
    void databasePaths_data();
    void databasePaths();
    void quoteCharacter_data();
    void quoteCharacter();
    void defaultEditor_data();
    void defaultEditor();
    void fontStyles_data();
    void fontStyles();
    void saveFontWritesAllFourKeys();
    void acceptedAddresses_data();
    void acceptedAddresses();
    void receiptText_data();
    void receiptText();
    void singleKeyWriteKeepsTheRestOfTheFile();
    void unwritableProfileIsAnError();
    void boundControlsLoadAndSave();
    void appSettingsScope();

private:
    // Usable only after init() has set m_profile.
    QString settingsFile() const { return m_profile->filePath(QStringLiteral("SysVar.ini")); }
    // Loads a file holding only the two database paths plus `extra`.
    Settings loadWith(const QByteArray &extra);

    // Owns the folder of the current row; replacing it deletes the previous folder with its files.
    std::unique_ptr<QTemporaryDir> m_profile;
    // Path of the profile folder with a final slash, so file names can be appended to it directly.
    QString m_folder;
};

void tst_sysvar::init()
{
    // The new folder is created before the assignment destroys the old one, so the two never share
    // a path.
    m_profile = std::make_unique<QTemporaryDir>();
    QVERIFY(m_profile->isValid());
    m_folder = m_profile->path() + u'/';
}

// With both database paths given, the load has no path to fill in and write back; the
// databasePaths rows cover that case. The extra text follows the [Database] section, so it must
// open with its own section header or its keys would belong to [Database].
Settings tst_sysvar::loadWith(const QByteArray &extra)
{
    writeFile(settingsFile(), "[Database]\nMailPath=/m/\nSettingsPath=/s/\n" + extra);
    Settings settings;
    settings.profileFolder = m_folder;
    LoadSettings(settings);
    return settings;
}

// Starts from an empty profile folder: LoadSettings has to create SysVar.ini itself and return a
// record that agrees with it.
void tst_sysvar::newFileHasTheFirstRunValues()
{
    Settings settings;
    settings.profileFolder = m_folder;
    LoadSettings(settings);

    // The reference file holds @PROFILE@ where the folder path belongs, as that path changes with
    // each run. The replacement includes the final slash of m_folder.
    QString expected = QString::fromUtf8(readFile(QStringLiteral(KORVO_TEST_DATA_DIR "/settings/new-SysVar.ini")));
    expected.replace(QStringLiteral("@PROFILE@"), m_folder);
    QCOMPARE(QString::fromUtf8(readFile(settingsFile())), expected);

    QCOMPARE(settings.Database.MailPath, m_folder + QStringLiteral("Mails/"));
    QCOMPARE(settings.Database.SettingsPath, m_folder + QStringLiteral("Data/"));
    // The first-run values differ from the when-missing defaults for these keys.
    QCOMPARE(settings.General.WorkOffLine, false);
    // A file that lacks this key reads as false, yet a new file turns it on. WorkOffLine above
    // goes the other way, from true when missing to false in a new file.
    QCOMPARE(settings.MailView.MarkReadAfterXSeconds, true);
    QCOMPARE(settings.MailView.MarkReadNext, false);
    QCOMPARE(settings.Receive.SoundFile, QStringLiteral("hedgehog.wav"));
    QCOMPARE(settings.Receive.Receipt, 1);
    QCOMPARE(settings.SPAM.Action, 1);
    // The new file selects the HTML editor, whereas a file with neither editor key gives the plain
    // one (see defaultEditor_data).
    QVERIFY(settings.htmlEditorIsDefault);
    QCOMPARE(settings.Receipt.Body, QLatin1String(NewFileReceiptBody));
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas.
    // The fields run: name, size, bold, italic, underline, character set.
    QCOMPARE(settings.FixedFont, (SettingsFont{QStringLiteral("Courier New"), 10, false, false, false, 1}));
    QCOMPARE(settings.VariableFont, (SettingsFont{QStringLiteral("Arial"), 10, false, false, false, 1}));
    // This value and the two below equal the when-missing defaults.
    QCOMPARE(settings.TipOfDay.LastTip, -1);
    QCOMPARE(settings.MailView.AllowHTMLDownload, 2);
    QCOMPARE(settings.MailView.AllAttachments, true);
}

// Guards the table behind keys(): a setting added to settingKeys() without an entry in
// expectedKeys() would otherwise simply go untested.
void tst_sysvar::everyKeyHasItsExpectations()
{
    QStringList listed;
    for (const SettingKey &key : settingKeys())
        listed << key.name();
    QStringList expected;
    for (const ExpectedKey &k : expectedKeys())
        expected << QString::fromLatin1(k.name);
    // Sorting makes the order of the two lists irrelevant, while a missing, extra or duplicated
    // name still shows up as a difference.
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
}

// Makes two rows per key, absent and present, and a third with garbage for numeric ones, then adds
// range cases by hand.
void tst_sysvar::keys_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line"); // empty: the key is absent
    QTest::addColumn<QVariant>("expected");

    for (const ExpectedKey &k : expectedKeys()) {
        const QString name = QString::fromLatin1(k.name);
        const QString section = name.section(u'/', 0, 0);
        const QString key = name.section(u'/', 1, 1);
        // For "Receive/DownloadInterval" this gives "[Receive]", a line break and
        // "DownloadInterval="; the present row then appends "60" and expects 60.
        const QString line = QStringLiteral("[%1]\n%2=").arg(section, key);
        QTest::addRow("%s absent", k.name) << name << QString() << k.whenMissing;
        QTest::addRow("%s present", k.name) << name << line + QString::fromUtf8(k.present) << k.presentValue;
        // Text keys accept any text, so garbage has no meaning for them. For booleans the row
        // shows that "yes please" is not taken as true: MailView/MarkReadMan stays false.
        if (k.numeric)
            QTest::addRow("%s garbage", k.name) << name << line + QStringLiteral("yes please") << k.whenMissing;
    }
    // Out-of-range values that would break their users.
    QTest::newRow("DownloadInterval 0 is clamped") << "Receive/DownloadInterval" << "[Receive]\nDownloadInterval=0" << QVariant(1);
    QTest::newRow("DownloadInterval -5 is clamped") << "Receive/DownloadInterval" << "[Receive]\nDownloadInterval=-5" << QVariant(1);
    // The interval is held within 1 to 999: 0 and -5 become 1, and 5000 becomes 999. Out-of-range
    // numbers go to the nearest limit here, not to the default of 15.
    QTest::newRow("DownloadInterval 5000 is clamped") << "Receive/DownloadInterval" << "[Receive]\nDownloadInterval=5000" << QVariant(999);
    QTest::newRow("DownloadInterval 999 is kept") << "Receive/DownloadInterval" << "[Receive]\nDownloadInterval=999" << QVariant(999);
    // Charset ids run from 0 to 28. Unlike the interval, a bad id is not moved to the nearest
    // limit: both 29 and -1 give the default 15.
    QTest::newRow("charset outside the table") << "ComposeMail/DefaultCharset" << "[ComposeMail]\nDefaultCharset=29" << QVariant(15);
    QTest::newRow("picture download mode outside the choices") << "MailView/AllowHTMLDownload" << "[MailView]\nAllowHTMLDownload=7" << QVariant(2);
    QTest::newRow("charset below the table") << "ComposeMail/DefaultCharset" << "[ComposeMail]\nDefaultCharset=-1" << QVariant(15);
}

// Reads the value through the key's own get(), so the test also proves that each entry of
// settingKeys() is tied to the right field of the record.
void tst_sysvar::keys()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    QFETCH(QVariant, expected);
    const SettingKey *key = settingKey(name);
    // Must come before key->get() below, since settingKey() returns null for an unknown name; the
    // name is printed on failure.
    QVERIFY2(key, qPrintable(name));
    // For an absent row the line is empty, so only a blank line follows the database paths.
    const Settings settings = loadWith(line.toUtf8() + '\n');
    QCOMPARE(key->get(settings), expected);
}

void tst_sysvar::databasePaths_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("mailPath");
    QTest::addColumn<QString>("settingsPath");
    QTest::addColumn<QByteArray>("fileAfter"); // with @P@ for the profile folder

    // The record gains the final slash but the file keeps the user's spelling, so a mere load does
    // not rewrite a path that is present.
    QTest::newRow("separator added in the record only")
        << QByteArray("[Database]\nMailPath=/srv/mail\nSettingsPath=/srv/data/\n") << "/srv/mail/" << "/srv/data/"
        << QByteArray("[Database]\nMailPath=/srv/mail\nSettingsPath=/srv/data/\n");
    // An empty value counts as missing. Only that line changes in the file; SettingsPath keeps its
    // place and its value.
    QTest::newRow("empty value is replaced and written back")
        << QByteArray("[Database]\nMailPath=\nSettingsPath=/srv/data/\n") << "@P@Mails/" << "/srv/data/"
        << QByteArray("[Database]\nMailPath=@P@Mails/\nSettingsPath=/srv/data/\n");
    // The absent section is added at the end after a blank line, and the existing section stays
    // untouched.
    QTest::newRow("missing keys are written back")
        << QByteArray("[General]\nShowTipOfDay=0\n") << "@P@Mails/" << "@P@Data/"
        << QByteArray("[General]\nShowTipOfDay=0\n\n[Database]\nMailPath=@P@Mails/\nSettingsPath=@P@Data/\n");
}

// Writes the file itself instead of using loadWith(), which would always supply both paths.
void tst_sysvar::databasePaths()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, mailPath);
    QFETCH(QString, settingsPath);
    QFETCH(QByteArray, fileAfter);
    writeFile(settingsFile(), file);
    Settings settings;
    settings.profileFolder = m_folder;
    LoadSettings(settings);
    QCOMPARE(settings.Database.MailPath, QString(mailPath).replace(QStringLiteral("@P@"), m_folder));
    QCOMPARE(settings.Database.SettingsPath, QString(settingsPath).replace(QStringLiteral("@P@"), m_folder));
    // Read after the load to see what LoadSettings wrote back. The folder is inserted as UTF-8,
    // the encoding expected in the file.
    QCOMPARE(readFile(settingsFile()), fileAfter.replace("@P@", m_folder.toUtf8()));
}

// Present but empty differs from absent: no ReplyChar line gives the default '>', while
// "ReplyChar=" gives a space. Of a longer value only the first character counts, so "|>" gives
// '|'.
void tst_sysvar::quoteCharacter_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QChar>("expected");
    QTest::newRow("absent") << QByteArray() << QChar(u'>');
    QTest::newRow("empty gives a space") << QByteArray("[ComposeMail]\nReplyChar=\n") << QChar(u' ');
    QTest::newRow("first of two") << QByteArray("[ComposeMail]\nReplyChar=|>\n") << QChar(u'|');
}

void tst_sysvar::quoteCharacter()
{
    QFETCH(QByteArray, line);
    QFETCH(QChar, expected);
    QCOMPARE(loadWith(line).quoteChar, expected);
}

// HTML is chosen only when DefaultEditorHtml is on and DefaultEditorPlain is off; contradictory
// settings fall back to plain. With both keys absent the defaults are plain on and HTML off, hence
// plain.
void tst_sysvar::defaultEditor_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("html");
    QTest::newRow("both absent: plain") << QByteArray() << false;
    QTest::newRow("html only") << QByteArray("DefaultEditorPlain=0\nDefaultEditorHtml=1\n") << true;
    QTest::newRow("both on: plain") << QByteArray("DefaultEditorPlain=1\nDefaultEditorHtml=1\n") << false;
    QTest::newRow("both off: plain") << QByteArray("DefaultEditorPlain=0\nDefaultEditorHtml=0\n") << false;
}

void tst_sysvar::defaultEditor()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, html);
    // The section header is added here, so the rows hold bare key lines.
    QCOMPARE(loadWith("[ComposeMail]\n" + lines).htmlEditorIsDefault, html);
}

// Style names are separated by semicolons, may come in any order and must match in case. The last
// semicolon is optional, as "StrikeOut;Underline" shows, and an unknown name does not stop the
// names after it from being read.
void tst_sysvar::fontStyles_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::newRow("none") << QByteArray("") << false << false << false;
    QTest::newRow("italic before bold") << QByteArray("Italic;Bold;") << true << true << false;
    QTest::newRow("all three") << QByteArray("Bold;Italic;Underline;") << true << true << true;
    QTest::newRow("lower case is no style") << QByteArray("bold;italic;") << false << false << false;
    QTest::newRow("unknown names ignored") << QByteArray("StrikeOut;Underline") << false << false << true;
}

void tst_sysvar::fontStyles()
{
    QFETCH(QByteArray, style);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    const SettingsFont font = loadWith("[VariableFont]\nFontName=Arial\nFontStyle=" + style + '\n').VariableFont;
    QCOMPARE(font.bold, bold);
    QCOMPARE(font.italic, italic);
    QCOMPARE(font.underline, underline);
}

// Starts with a section that has only two of the four font keys, so the save must both replace
// lines and add them.
void tst_sysvar::saveFontWritesAllFourKeys()
{
    // Loading first gives the record its profileFolder, by which SaveFont can find the file.
    const Settings settings = loadWith("[FixedFont]\nFontName=Courier New\nFontSize=10\n[Other]\nKeep=1\n");
    const SettingsFont font{QStringLiteral("DejaVu Sans Mono"), 11, true, false, true, 0};
    SaveFont(settings, QStringLiteral("FixedFont"), font);
    // Name and size are replaced in place. FontStyle and FontCharSet are new and go to the end of
    // [FixedFont], before [Other], which must survive as it was.
    QCOMPARE(readFile(settingsFile()),
             QByteArray("[Database]\nMailPath=/m/\nSettingsPath=/s/\n[FixedFont]\nFontName=DejaVu Sans Mono\n"
                        "FontSize=11\nFontStyle=Bold;Underline;\nFontCharSet=0\n[Other]\nKeep=1\n"));
    // The first record is const and still holds the old font, so only a fresh load can show that
    // the saved text reads back as the same font.
    Settings reloaded;
    reloaded.profileFolder = m_folder;
    LoadSettings(reloaded);
    QCOMPARE(reloaded.FixedFont, font);
}

// The setting takes effect only if it is on and the address file yields at least one entry.
// Otherwise it reads as off, so an empty list never goes with an active filter.
void tst_sysvar::acceptedAddresses_data()
{
    QTest::addColumn<bool>("settingOn");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<bool>("effective");
    QTest::addColumn<QStringList>("list");

    QTest::newRow("on, missing file: off") << true << false << QByteArray() << false << QStringList();
    QTest::newRow("on, empty file: off") << true << true << QByteArray() << false << QStringList();
    QTest::newRow("on, only blank lines: off") << true << true << QByteArray("\n  \r\n\n") << false << QStringList();
    // Entries are trimmed, blank lines dropped and the rest lower-cased, patterns included:
    // ".*@Example\.net" becomes ".*@example\.net". Both kinds of line end are accepted.
    QTest::newRow("on, entries are lower-cased")
        << true << true << QByteArray("Me@Example.ORG\r\n\n  sales@example.org  \n.*@Example\\.net\n") << true
        << QStringList{"me@example.org", "sales@example.org", ".*@example\\.net"};
    // The file has a usable entry, so the empty list shows that the setting is looked at first.
    QTest::newRow("off: file not read") << false << true << QByteArray("me@example.org\n") << false << QStringList();
}

void tst_sysvar::acceptedAddresses()
{
    QFETCH(bool, settingOn);
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, fileText);
    QFETCH(bool, effective);
    QFETCH(QStringList, list);
    // The address file must be in place before loadWith(), because the list is read during the
    // load.
    if (fileExists)
        writeFile(m_folder + QStringLiteral("AcceptedAddresses.txt"), fileText);
    // The off case leaves the key out and relies on its when-missing value, false.
    const Settings settings = loadWith(settingOn ? "[SPAM]\nOnlyAcceptedAddresses=1\n" : "");
    QCOMPARE(settings.SPAM.OnlyAcceptedAddresses, effective);
    QCOMPARE(settings.acceptedAddresses, list);
}

// Receipt_ENG.txt overrides the Body key, but only if it holds more than white space.
void tst_sysvar::receiptText_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QString>("body");

    QTest::newRow("missing file keeps the setting") << false << QByteArray() << "From the file %%DATE_TIME%%";
    QTest::newRow("empty file keeps the setting") << true << QByteArray() << "From the file %%DATE_TIME%%";
    QTest::newRow("blank file keeps the setting") << true << QByteArray(" \r\n") << "From the file %%DATE_TIME%%";
    // The final line break is removed, while the break between the two lines stays as \r\n.
    QTest::newRow("text replaces the setting")
        << true << QByteArray("Read by %%TO_NAME_ADDRESS%%\r\nat %%LOCAL_DATETIME%%.\r\n")
        << "Read by %%TO_NAME_ADDRESS%%\r\nat %%LOCAL_DATETIME%%.";
}

void tst_sysvar::receiptText()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, fileText);
    QFETCH(QString, body);
    if (fileExists)
        writeFile(m_folder + QStringLiteral("Receipt_ENG.txt"), fileText);
    QCOMPARE(loadWith("[Receipt]\nBody=From the file %%DATE_TIME%%\n").Receipt.Body, body);
}

// Writes two single keys into a file with hand-made layout and expects every other byte to stay as
// it was.
void tst_sysvar::singleKeyWriteKeepsTheRestOfTheFile()
{
    QVERIFY(QFile::copy(QStringLiteral(KORVO_TEST_DATA_DIR "/settings/hand-edited-SysVar.ini"), settingsFile()));
    // QFile::copy can carry over the permissions of its source, so a read-only test data folder
    // would make the writes below fail without this.
    QFile::setPermissions(settingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Settings settings;
    settings.profileFolder = m_folder;
    LoadSettings(settings);
    // The value holds a semicolon, a comma and percent signs: none of them ends the value or
    // starts a comment inside it.
    QCOMPARE(settings.Receipt.Body, QStringLiteral("Dear %%TO_NAME_ADDRESS%%, read at %%DATE_TIME%%; thanks, 100% sure"));

    writeSettingBool(settings, QStringLiteral("General"), QStringLiteral("ShowTipOfDay"), false);
    writeSettingInteger(settings, QStringLiteral("TipOfDay"), QStringLiteral("LastTip"), 7);
    QCOMPARE(readFile(settingsFile()),
             readFile(QStringLiteral(KORVO_TEST_DATA_DIR "/settings/hand-edited-after-write.ini")));
    // Neither write may leave a further visible file, such as a temporary or backup copy, beside
    // SysVar.ini.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("SysVar.ini")});
}

void tst_sysvar::unwritableProfileIsAnError()
{
    // A file where the profile folder should be: nothing can be created in it.
    writeFile(m_folder + QStringLiteral("blocked"), "x");
    Settings settings;
    // The path names a regular file where a folder is needed. That fails for every user, whereas a
    // folder without write permission would not stop root.
    settings.profileFolder = m_folder + QStringLiteral("blocked/");
    QVERIFY_THROWS_EXCEPTION(KorvoError, LoadSettings(settings));
}

// Binds local variables in place of controls, loads them from a file, changes them and saves. No
// database paths are needed, as LoadSettings is not involved.
void tst_sysvar::boundControlsLoadAndSave()
{
    writeFile(settingsFile(), "[Receive]\nDownloadInterval=30\nPlaySound=0\n[MailView]\nAllowHTMLDownload=junk\n; keep\n");
    // These start values differ from the file for interval and playSound, so a load that did
    // nothing would be noticed.
    int interval = 15;
    bool playSound = true;
    int htmlDownload = 2;
    QString plainName = QStringLiteral("unchanged");
    // Declared after the variables above, which the bound lambdas capture by reference, so the
    // manager is destroyed before they are.
    TFlatSysVarManager manager;
    manager.bind(QStringLiteral("Receive.DownloadInterval"), BoundValueType::Integer,
                 [&] { return QVariant(interval); }, [&](const QVariant &v) { interval = v.toInt(); });
    manager.bind(QStringLiteral("Receive.PlaySound"), BoundValueType::Boolean,
                 [&] { return QVariant(playSound); }, [&](const QVariant &v) { playSound = v.toBool(); });
    // A value that does not parse leaves the control as it was.
    manager.bind(QStringLiteral("MailView.AllowHTMLDownload"), BoundValueType::Integer,
                 [&] { return QVariant(htmlDownload); }, [&](const QVariant &v) { htmlDownload = v.toInt(); });
    // A name without a dot has no section of its own; the save below puts it under [X]. The file
    // has no such key, so loading must leave plainName alone.
    manager.bind(QStringLiteral("NoDot"), BoundValueType::String,
                 [&] { return QVariant(plainName); }, [&](const QVariant &v) { plainName = v.toString(); });

    // One unparsable value does not make the load as a whole fail.
    QVERIFY(manager.loadFromFile(settingsFile()));
    QCOMPARE(interval, 30);
    QCOMPARE(playSound, false);
    QCOMPARE(htmlDownload, 2);
    QCOMPARE(plainName, QStringLiteral("unchanged"));

    interval = 45;
    playSound = true;
    plainName = QStringLiteral("a;b,c %%");
    QVERIFY(manager.saveToFile(settingsFile()));
    // Saving writes every bound value: "junk" is replaced by the control's 2, and true is written
    // as 1. The comment line stays, and the new section follows after a blank line.
    QCOMPARE(readFile(settingsFile()), QByteArray("[Receive]\nDownloadInterval=45\nPlaySound=1\n[MailView]\n"
                                                  "AllowHTMLDownload=2\n; keep\n\n[X]\nNoDot=a;b,c %%\n"));
    // Only the first dot separates section from key; later dots belong to the key.
    const SettingBinding binding = SettingBinding::fromFieldName(QStringLiteral("A.B.C"), BoundValueType::String);
    QCOMPARE(binding.section, QStringLiteral("A"));
    QCOMPARE(binding.key, QStringLiteral("B.C"));
}

// Comparing addresses proves that appSettings() hands out the very record given to the scope and
// not a copy.
void tst_sysvar::appSettingsScope()
{
    Settings settings;
    settings.Receive.DownloadInterval = 42;
    {
        AppSettingsScope scope(settings);
        QCOMPARE(&appSettings(), &settings);
        QCOMPARE(appSettings().Receive.DownloadInterval, 42);
    }
    // A second scope can be opened only because the first ended with its block; the record it sets
    // is again visible through appSettings().
    Settings other;
    AppSettingsScope again(other); // the first scope gave the record up
    QCOMPARE(&appSettings(), &other);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_sysvar)
#include "tst_sysvar.moc"
