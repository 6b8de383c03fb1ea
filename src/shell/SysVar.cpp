#include "shell/SysVar.h"

#include "shell/Charsets.h"
#include "shell/SettingKeys.h"
#include "shell/Diverse.h"
#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/ProfileFolder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <type_traits>

const char NewFileReceiptBody[] =
    "This is a receipt for the mail you sent to %%TO_NAME_ADDRESS%% at %%DATE_TIME%% This receipt verifies "
    "that the message that has been displayed on the recipient''s computer at %%LOCAL_DATETIME%% their "
    "local time.";
const char DefaultReceiptBody[] = "This is a receipt for the mail you sent to %%TO_NAME_ADDRESS%%";

namespace {

constexpr int MinDownloadInterval = 1;
constexpr int MaxDownloadInterval = 999;

const QString kFontName = QStringLiteral("FontName");
const QString kFontSize = QStringLiteral("FontSize");
const QString kFontStyle = QStringLiteral("FontStyle");
const QString kFontCharSet = QStringLiteral("FontCharSet");

Settings *g_appSettings = nullptr;

QString defaultMailPath(const QString &profileFolder)
{
    return profileFolder + QStringLiteral("Mails/");
}

QString defaultSettingsPath(const QString &profileFolder)
{
    return profileFolder + QStringLiteral("Data/");
}

void saveOrThrow(IniFile &ini)
{
    if (!ini.save())
        throw KorvoError(QStringLiteral("Can not write settings file %1: %2").arg(ini.path(), ini.errorString()));
}

// Reads a profile text file whole; empty when it is missing or unreadable.
QString readProfileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeProfileText(file.readAll());
}

// Database/MailPath and Database/SettingsPath: an empty or missing value is replaced by
// its default, which is also written to the file.
QString readDatabasePath(IniFile &ini, const QString &key, const QString &defaultPath, bool *changed)
{
    QString path = ini.readString(QStringLiteral("Database"), key, QString());
    if (path.trimmed().isEmpty()) {
        path = defaultPath;
        ini.writeString(QStringLiteral("Database"), key, path);
        *changed = true;
    }
    return withTrailingSeparator(path);
}

QString receiptBody(const Settings &settings, const QString &bodyFromFile)
{
    QString text = readProfileText(settings.receiptTextPath());
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text.trimmed().isEmpty() ? bodyFromFile : text;
}

QStringList loadAcceptedAddresses(const QString &path)
{
    QStringList result;
    const QString text = readProfileText(path);
    // A blank line is no address; counting it would switch the filter on with nothing
    // that could ever match.
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (!line.isEmpty())
            result.append(line.toLower());
    }
    return result;
}

// A key whose record member `access` reaches (a lambda taking the record, const or not, and
// returning a reference to the member); the member's type gives the key's.
template<typename Access>
SettingKey settingKey(const char *section, const char *key, const QVariant &whenMissing, const QVariant &firstRun,
                      Access access)
{
    using Value = std::remove_cvref_t<decltype(access(std::declval<Settings &>()))>;
    static_assert(std::is_same_v<Value, bool> || std::is_same_v<Value, int> || std::is_same_v<Value, QString>);
    const BoundValueType type = std::is_same_v<Value, bool>  ? BoundValueType::Boolean
                                : std::is_same_v<Value, int> ? BoundValueType::Integer
                                                             : BoundValueType::String;
    return {{QLatin1String(section), QLatin1String(key), type}, whenMissing, firstRun,
            [access](const Settings &s) { return QVariant::fromValue(access(s)); },
            [access](Settings &s, const QVariant &value) { access(s) = value.value<Value>(); }};
}

// A key of a font section: in the list for the new file and the tests, read by LoadFont.
template<typename Access>
SettingKey fontKey(const char *section, const char *key, const QVariant &whenMissing, const QVariant &firstRun,
                   Access access)
{
    SettingKey k = settingKey(section, key, whenMissing, firstRun, access);
    k.set = {};
    return k;
}

} // namespace

const QList<SettingKey> &settingKeys()
{
    const QVariant none;
    static const QList<SettingKey> keys{
        settingKey("General", "EmptyDeletedOnExit", true, true, [](auto &s) -> auto & { return s.General.EmptyDeletedOnExit; }),
        settingKey("General", "MenuTheme", 2, 2, [](auto &s) -> auto & { return s.General.MenuTheme; }),
        settingKey("General", "ShowDownloadStatus", true, true, [](auto &s) -> auto & { return s.General.ShowDownloadStatus; }),
        settingKey("General", "CloseRASOnDone", true, true, [](auto &s) -> auto & { return s.General.CloseRASOnDone; }),
        settingKey("General", "WorkOffLine", true, false, [](auto &s) -> auto & { return s.General.WorkOffLine; }),
        settingKey("General", "ShowTipOfDay", true, true, [](auto &s) -> auto & { return s.General.ShowTipOfDay; }),
        settingKey("MailView", "MarkReadAfterXSeconds", false, true, [](auto &s) -> auto & { return s.MailView.MarkReadAfterXSeconds; }),
        settingKey("MailView", "MarkReadTime", 5, 5, [](auto &s) -> auto & { return s.MailView.MarkReadTime; }),
        settingKey("MailView", "MarkReadNext", true, false, [](auto &s) -> auto & { return s.MailView.MarkReadNext; }),
        settingKey("MailView", "MarkReadMan", false, false, [](auto &s) -> auto & { return s.MailView.MarkReadMan; }),
        settingKey("MailView", "AllowHTML", true, true, [](auto &s) -> auto & { return s.MailView.AllowHTML; }),
        settingKey("MailView", "AllowHTMLDownload", 2, none, [](auto &s) -> auto & { return s.MailView.AllowHTMLDownload; }),
        settingKey("MailView", "AllAttachments", true, none, [](auto &s) -> auto & { return s.MailView.AllAttachments; }),
        settingKey("Receive", "DoNotSaveDublicates", true, true, [](auto &s) -> auto & { return s.Receive.DoNotSaveDublicates; }),
        settingKey("Receive", "PreviewMail", true, true, [](auto &s) -> auto & { return s.Receive.PreviewMail; }),
        settingKey("Receive", "OpenInboxAfterDownload", true, true, [](auto &s) -> auto & { return s.Receive.OpenInboxAfterDownload; }),
        settingKey("Receive", "DownloadOnStartup", false, false, [](auto &s) -> auto & { return s.Receive.DownloadOnStartup; }),
        settingKey("Receive", "DownloadOnInterval", false, false, [](auto &s) -> auto & { return s.Receive.DownloadOnInterval; }),
        settingKey("Receive", "DownloadInterval", 15, 15, [](auto &s) -> auto & { return s.Receive.DownloadInterval; }),
        settingKey("Receive", "PlaySound", true, true, [](auto &s) -> auto & { return s.Receive.PlaySound; }),
        settingKey("Receive", "SoundFile", QString(), QStringLiteral("hedgehog.wav"), [](auto &s) -> auto & { return s.Receive.SoundFile; }),
        settingKey("Receive", "FlashLed", false, false, [](auto &s) -> auto & { return s.Receive.FlashLed; }),
        settingKey("Receive", "Receipt", 0, 1, [](auto &s) -> auto & { return s.Receive.Receipt; }),
        settingKey("Receipt", "SubjectPrefix", QStringLiteral("Receipt"), QStringLiteral("Receipt"), [](auto &s) -> auto & { return s.Receipt.SubjectPrefix; }),
        settingKey("Receipt", "Body", QLatin1String(DefaultReceiptBody), QLatin1String(NewFileReceiptBody), [](auto &s) -> auto & { return s.Receipt.Body; }),
        settingKey("ComposeMail", "DefaultEditorPlain", true, false, [](auto &s) -> auto & { return s.ComposeMail.DefaultEditorPlain; }),
        settingKey("ComposeMail", "DefaultEditorHtml", false, true, [](auto &s) -> auto & { return s.ComposeMail.DefaultEditorHtml; }),
        settingKey("ComposeMail", "ZipMode", 2, 2, [](auto &s) -> auto & { return s.ComposeMail.ZipMode; }),
        settingKey("ComposeMail", "ReplyChar", QStringLiteral(">"), QStringLiteral(">"), [](auto &s) -> auto & { return s.ComposeMail.ReplyChar; }),
        settingKey("ComposeMail", "ReplySubjectPrefix", QStringLiteral("Re"), QStringLiteral("Re"), [](auto &s) -> auto & { return s.ComposeMail.ReplySubjectPrefix; }),
        settingKey("ComposeMail", "ForwardSubjectPrefix", QStringLiteral("Fw"), QStringLiteral("Fw"), [](auto &s) -> auto & { return s.ComposeMail.ForwardSubjectPrefix; }),
        fontKey("FixedFont", "FontName", QStringLiteral("Courier New"), QStringLiteral("Courier New"), [](auto &s) -> auto & { return s.FixedFont.name; }),
        fontKey("FixedFont", "FontSize", 10, 10, [](auto &s) -> auto & { return s.FixedFont.size; }),
        fontKey("FixedFont", "FontCharSet", 1, none, [](auto &s) -> auto & { return s.FixedFont.charset; }),
        fontKey("VariableFont", "FontName", QStringLiteral("Courier New"), QStringLiteral("Arial"), [](auto &s) -> auto & { return s.VariableFont.name; }),
        fontKey("VariableFont", "FontSize", 10, 10, [](auto &s) -> auto & { return s.VariableFont.size; }),
        fontKey("VariableFont", "FontCharSet", 1, none, [](auto &s) -> auto & { return s.VariableFont.charset; }),
        settingKey("ComposeMail", "DefaultCharset", Charsets::DefaultId(), Charsets::DefaultId(), [](auto &s) -> auto & { return s.ComposeMail.DefaultCharset; }),
        settingKey("Find", "MaxResult", 1000, 1000, [](auto &s) -> auto & { return s.Find.MaxResult; }),
        settingKey("Find", "MaxSearchLines", 200, 200, [](auto &s) -> auto & { return s.Find.MaxSearchLines; }),
        settingKey("Find", "FastReadChunk", 8192, 8192, [](auto &s) -> auto & { return s.Find.FastReadChunk; }),
        settingKey("SPAM", "Action", 2, 1, [](auto &s) -> auto & { return s.SPAM.Action; }),
        settingKey("SPAM", "OnlyAcceptedAddresses", false, false, [](auto &s) -> auto & { return s.SPAM.OnlyAcceptedAddresses; }),
        settingKey("SPAM", "DnsServer", QString(), none, [](auto &s) -> auto & { return s.SPAM.DnsServer; }),
        settingKey("NetworkProxie", "On", false, false, [](auto &s) -> auto & { return s.NetworkProxie.On; }),
        settingKey("NetworkProxie", "Server", QString(), QString(), [](auto &s) -> auto & { return s.NetworkProxie.Server; }),
        settingKey("NetworkProxie", "Port", 0, 0, [](auto &s) -> auto & { return s.NetworkProxie.Port; }),
        settingKey("Network_SMTP", "Port", 25, 25, [](auto &s) -> auto & { return s.Network_SMTP.Port; }),
        settingKey("Network_POP3", "Port", 110, 110, [](auto &s) -> auto & { return s.Network_POP3.Port; }),
        settingKey("Network_IMAP", "Port", 143, 143, [](auto &s) -> auto & { return s.Network_IMAP.Port; }),
        settingKey("Network_HTTP", "Port", 80, 80, [](auto &s) -> auto & { return s.Network_HTTP.Port; }),
        settingKey("Web", "HomeUrl", QLatin1String(DefaultHomeUrl), QLatin1String(DefaultHomeUrl), [](auto &s) -> auto & { return s.Web.HomeUrl; }),
        settingKey("Accounts", "UseWizard", true, true, [](auto &s) -> auto & { return s.Accounts.UseWizard; }),
        settingKey("Accounts", "HttpMailDomain", QLatin1String(DefaultHttpMailDomain), none, [](auto &s) -> auto & { return s.Accounts.HttpMailDomain; }),
        settingKey("TipOfDay", "LastTip", -1, none, [](auto &s) -> auto & { return s.TipOfDay.LastTip; }),
    };
    return keys;
}

QString Settings::settingsFilePath() const
{
    return profileFolder + QLatin1String(SettingsFileName);
}

QString Settings::receiptTextPath() const
{
    return profileFolder + QLatin1String(ReceiptTextFileName);
}

void WriteNewSettingsFile(const QString &profileFolder)
{
    if (!createProfileFolder(profileFolder))
        throw KorvoError(QStringLiteral("Can not create profile folder %1").arg(profileFolder));

    IniFile ini(profileFolder + QLatin1String(SettingsFileName));
    ini.writeString(QStringLiteral("Database"), QStringLiteral("MailPath"), defaultMailPath(profileFolder));
    ini.writeString(QStringLiteral("Database"), QStringLiteral("SettingsPath"), defaultSettingsPath(profileFolder));
    for (const SettingKey &key : settingKeys()) {
        if (key.firstRun.isValid())
            writeBoundValue(ini, key.binding, key.firstRun);
    }
    saveOrThrow(ini);
}

void LoadSettings(Settings &settings)
{
    settings.profileFolder = withTrailingSeparator(settings.profileFolder);
    const QString folder = settings.profileFolder;
    if (!QFileInfo::exists(settings.settingsFilePath()))
        WriteNewSettingsFile(folder);

    IniFile ini(settings.settingsFilePath());
    if (!ini.load())
        throw KorvoError(QStringLiteral("Can not read settings file %1: %2").arg(ini.path(), ini.errorString()));

    bool pathsWritten = false;
    settings.Database.MailPath = readDatabasePath(ini, QStringLiteral("MailPath"), defaultMailPath(folder), &pathsWritten);
    settings.Database.SettingsPath =
        readDatabasePath(ini, QStringLiteral("SettingsPath"), defaultSettingsPath(folder), &pathsWritten);
    if (pathsWritten)
        saveOrThrow(ini);

    for (const SettingKey &key : settingKeys()) {
        if (key.set)
            key.set(settings, readBoundValue(ini, key.binding, key.whenMissing));
    }
    // Remote pictures tell the sender that the mail was read: without a choice of the user
    // they wait for a click, and a value the program does not know counts as no choice.
    if (settings.MailView.AllowHTMLDownload < 0 || settings.MailView.AllowHTMLDownload > 2)
        settings.MailView.AllowHTMLDownload = 2;
    // The timer multiplies this into milliseconds: 0 or less would fire without pause, a
    // huge value would overflow.
    settings.Receive.DownloadInterval =
        std::clamp(settings.Receive.DownloadInterval, MinDownloadInterval, MaxDownloadInterval);
    settings.Receipt.Body = receiptBody(settings, settings.Receipt.Body);
    // The id indexes the charset table everywhere; one outside it would be read past its end.
    if (!Charsets::isValidId(settings.ComposeMail.DefaultCharset))
        settings.ComposeMail.DefaultCharset = Charsets::DefaultId();
    settings.Accounts.HttpMailDomain = settings.Accounts.HttpMailDomain.trimmed();

    settings.htmlEditorIsDefault = !settings.ComposeMail.DefaultEditorPlain && settings.ComposeMail.DefaultEditorHtml;
    settings.quoteChar = settings.ComposeMail.ReplyChar.isEmpty() ? QChar(u' ') : settings.ComposeMail.ReplyChar.at(0);

    settings.FixedFont = LoadFont(ini, QStringLiteral("FixedFont"));
    settings.VariableFont = LoadFont(ini, QStringLiteral("VariableFont"));

    settings.acceptedAddresses.clear();
    if (settings.SPAM.OnlyAcceptedAddresses) {
        settings.acceptedAddresses = loadAcceptedAddresses(folder + QLatin1String(AcceptedAddressesFileName));
        settings.SPAM.OnlyAcceptedAddresses = !settings.acceptedAddresses.isEmpty();
    }
}

SettingsFont LoadFont(const IniFile &ini, const QString &section)
{
    SettingsFont font;
    font.name = ini.readString(section, kFontName, QStringLiteral("Courier New"));
    font.size = ini.readInteger(section, kFontSize, 10);
    const QStringList styles = ini.readString(section, kFontStyle, QString()).split(u';');
    font.bold = styles.contains(QLatin1String("Bold"));
    font.italic = styles.contains(QLatin1String("Italic"));
    font.underline = styles.contains(QLatin1String("Underline"));
    font.charset = ini.readInteger(section, kFontCharSet, 1);
    return font;
}

void SaveFont(IniFile &ini, const QString &section, const SettingsFont &font)
{
    QString styles;
    if (font.bold)
        styles += QLatin1String("Bold;");
    if (font.italic)
        styles += QLatin1String("Italic;");
    if (font.underline)
        styles += QLatin1String("Underline;");
    ini.writeString(section, kFontName, font.name);
    ini.writeInteger(section, kFontSize, font.size);
    ini.writeString(section, kFontStyle, styles);
    ini.writeInteger(section, kFontCharSet, font.charset);
}

namespace {

template<typename Change>
void changeSettingsFile(const Settings &settings, Change change)
{
    IniFile ini(settings.settingsFilePath());
    if (!ini.load())
        throw KorvoError(QStringLiteral("Can not read settings file %1: %2").arg(ini.path(), ini.errorString()));
    change(ini);
    saveOrThrow(ini);
}

} // namespace

void SaveFont(const Settings &settings, const QString &section, const SettingsFont &font)
{
    changeSettingsFile(settings, [&](IniFile &ini) { SaveFont(ini, section, font); });
}

void writeSettingString(const Settings &settings, const QString &section, const QString &key, const QString &value)
{
    changeSettingsFile(settings, [&](IniFile &ini) { ini.writeString(section, key, value); });
}

void writeSettingInteger(const Settings &settings, const QString &section, const QString &key, int value)
{
    changeSettingsFile(settings, [&](IniFile &ini) { ini.writeInteger(section, key, value); });
}

void writeSettingBool(const Settings &settings, const QString &section, const QString &key, bool value)
{
    changeSettingsFile(settings, [&](IniFile &ini) { ini.writeBool(section, key, value); });
}

AppSettingsScope::AppSettingsScope(Settings &settings)
{
    Q_ASSERT_X(!g_appSettings, "AppSettingsScope", "the process already has a settings record");
    g_appSettings = &settings;
}

AppSettingsScope::~AppSettingsScope()
{
    g_appSettings = nullptr;
}

Settings &appSettings()
{
    Q_ASSERT_X(g_appSettings, "AppSettings", "no AppSettingsScope is active");
    return *g_appSettings;
}
