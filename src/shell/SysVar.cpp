#include "shell/SysVar.h"

#include "shell/Charsets.h"
#include "shell/Diverse.h"
#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/ProfileFolder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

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
    return DecodeProfileText(file.readAll());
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
    return WithTrailingSeparator(path);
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

} // namespace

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
    if (!CreateProfileFolder(profileFolder))
        throw KorvoError(QStringLiteral("Can not create profile folder %1").arg(profileFolder));

    IniFile ini(profileFolder + QLatin1String(SettingsFileName));
    const auto text = [&ini](const char *section, const char *key, const QString &value) {
        ini.writeString(QLatin1String(section), QLatin1String(key), value);
    };
    const auto number = [&ini](const char *section, const char *key, int value) {
        ini.writeInteger(QLatin1String(section), QLatin1String(key), value);
    };
    const auto flag = [&ini](const char *section, const char *key, bool value) {
        ini.writeBool(QLatin1String(section), QLatin1String(key), value);
    };

    text("Database", "MailPath", defaultMailPath(profileFolder));
    text("Database", "SettingsPath", defaultSettingsPath(profileFolder));
    flag("General", "EmptyDeletedOnExit", true);
    number("General", "MenuTheme", 2);
    flag("General", "ShowDownloadStatus", true);
    flag("General", "CloseRASOnDone", true);
    flag("General", "WorkOffLine", false);
    flag("General", "ShowTipOfDay", true);
    flag("MailView", "MarkReadAfterXSeconds", true);
    number("MailView", "MarkReadTime", 5);
    flag("MailView", "MarkReadNext", false);
    flag("MailView", "MarkReadMan", false);
    flag("MailView", "AllowHTML", true);
    flag("Receive", "DoNotSaveDublicates", true);
    flag("Receive", "PreviewMail", true);
    flag("Receive", "OpenInboxAfterDownload", true);
    flag("Receive", "DownloadOnStartup", false);
    flag("Receive", "DownloadOnInterval", false);
    number("Receive", "DownloadInterval", 15);
    flag("Receive", "PlaySound", true);
    text("Receive", "SoundFile", QStringLiteral("hedgehog.wav"));
    flag("Receive", "FlashLed", false);
    number("Receive", "Receipt", 1);
    text("Receipt", "SubjectPrefix", QStringLiteral("Receipt"));
    text("Receipt", "Body", QLatin1String(NewFileReceiptBody));
    flag("ComposeMail", "DefaultEditorPlain", false);
    flag("ComposeMail", "DefaultEditorHtml", true);
    number("ComposeMail", "ZipMode", 2);
    text("ComposeMail", "ReplyChar", QStringLiteral(">"));
    text("ComposeMail", "ReplySubjectPrefix", QStringLiteral("Re"));
    text("ComposeMail", "ForwardSubjectPrefix", QStringLiteral("Fw"));
    text("FixedFont", "FontName", QStringLiteral("Courier New"));
    number("FixedFont", "FontSize", 10);
    text("VariableFont", "FontName", QStringLiteral("Arial"));
    number("VariableFont", "FontSize", 10);
    number("ComposeMail", "DefaultCharset", Charsets::DefaultId());
    number("Find", "MaxResult", 1000);
    number("Find", "MaxSearchLines", 200);
    number("Find", "FastReadChunk", 8192);
    number("SPAM", "Action", 1);
    flag("SPAM", "OnlyAcceptedAddresses", false);
    flag("NetworkProxie", "On", false);
    text("NetworkProxie", "Server", QString());
    number("NetworkProxie", "Port", 0);
    number("Network_SMTP", "Port", 25);
    number("Network_POP3", "Port", 110);
    number("Network_IMAP", "Port", 143);
    number("Network_HTTP", "Port", 80);
    text("Web", "HomeUrl", QLatin1String(DefaultHomeUrl));
    flag("Accounts", "UseWizard", true);
    saveOrThrow(ini);
}

void LoadSettings(Settings &settings)
{
    settings.profileFolder = WithTrailingSeparator(settings.profileFolder);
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

    const auto text = [&ini](const char *section, const char *key, const QString &defaultValue) {
        return ini.readString(QLatin1String(section), QLatin1String(key), defaultValue);
    };
    const auto number = [&ini](const char *section, const char *key, int defaultValue) {
        return ini.readInteger(QLatin1String(section), QLatin1String(key), defaultValue);
    };
    const auto flag = [&ini](const char *section, const char *key, bool defaultValue) {
        return ini.readBool(QLatin1String(section), QLatin1String(key), defaultValue);
    };

    settings.General.EmptyDeletedOnExit = flag("General", "EmptyDeletedOnExit", true);
    settings.General.MenuTheme = number("General", "MenuTheme", 2);
    settings.General.ShowDownloadStatus = flag("General", "ShowDownloadStatus", true);
    settings.General.CloseRASOnDone = flag("General", "CloseRASOnDone", true);
    settings.General.WorkOffLine = flag("General", "WorkOffLine", true);
    settings.General.ShowTipOfDay = flag("General", "ShowTipOfDay", true);
    settings.MailView.MarkReadAfterXSeconds = flag("MailView", "MarkReadAfterXSeconds", false);
    settings.MailView.MarkReadTime = number("MailView", "MarkReadTime", 5);
    settings.MailView.MarkReadNext = flag("MailView", "MarkReadNext", true);
    settings.MailView.MarkReadMan = flag("MailView", "MarkReadMan", false);
    settings.MailView.AllowHTML = flag("MailView", "AllowHTML", true);
    // Remote pictures tell the sender that the mail was read: without a choice of the user
    // they wait for a click, and a value the program does not know counts as no choice.
    settings.MailView.AllowHTMLDownload = number("MailView", "AllowHTMLDownload", 2);
    if (settings.MailView.AllowHTMLDownload < 0 || settings.MailView.AllowHTMLDownload > 2)
        settings.MailView.AllowHTMLDownload = 2;
    settings.MailView.AllAttachments = flag("MailView", "AllAttachments", true);
    settings.Receive.DoNotSaveDublicates = flag("Receive", "DoNotSaveDublicates", true);
    settings.Receive.PreviewMail = flag("Receive", "PreviewMail", true);
    settings.Receive.OpenInboxAfterDownload = flag("Receive", "OpenInboxAfterDownload", true);
    settings.Receive.DownloadOnStartup = flag("Receive", "DownloadOnStartup", false);
    settings.Receive.DownloadOnInterval = flag("Receive", "DownloadOnInterval", false);
    // The timer multiplies this into milliseconds: 0 or less would fire without pause, a
    // huge value would overflow.
    settings.Receive.DownloadInterval =
        std::clamp(number("Receive", "DownloadInterval", 15), MinDownloadInterval, MaxDownloadInterval);
    settings.Receive.PlaySound = flag("Receive", "PlaySound", true);
    settings.Receive.SoundFile = text("Receive", "SoundFile", QString());
    settings.Receive.FlashLed = flag("Receive", "FlashLed", false);
    settings.Receive.Receipt = number("Receive", "Receipt", 0);
    settings.Receipt.SubjectPrefix = text("Receipt", "SubjectPrefix", QStringLiteral("Receipt"));
    settings.Receipt.Body = receiptBody(settings, text("Receipt", "Body", QLatin1String(DefaultReceiptBody)));
    settings.ComposeMail.DefaultEditorPlain = flag("ComposeMail", "DefaultEditorPlain", true);
    settings.ComposeMail.DefaultEditorHtml = flag("ComposeMail", "DefaultEditorHtml", false);
    settings.ComposeMail.ZipMode = number("ComposeMail", "ZipMode", 2);
    settings.ComposeMail.ReplyChar = text("ComposeMail", "ReplyChar", QStringLiteral(">"));
    settings.ComposeMail.ReplySubjectPrefix = text("ComposeMail", "ReplySubjectPrefix", QStringLiteral("Re"));
    settings.ComposeMail.ForwardSubjectPrefix = text("ComposeMail", "ForwardSubjectPrefix", QStringLiteral("Fw"));
    // The id indexes the charset table everywhere; one outside it would be read past its end.
    const int charset = number("ComposeMail", "DefaultCharset", Charsets::DefaultId());
    settings.ComposeMail.DefaultCharset = Charsets::IsValidId(charset) ? charset : Charsets::DefaultId();
    settings.Find.MaxResult = number("Find", "MaxResult", 1000);
    settings.Find.MaxSearchLines = number("Find", "MaxSearchLines", 200);
    settings.Find.FastReadChunk = number("Find", "FastReadChunk", 8192);
    settings.SPAM.Action = number("SPAM", "Action", 2);
    settings.SPAM.OnlyAcceptedAddresses = flag("SPAM", "OnlyAcceptedAddresses", false);
    settings.SPAM.DnsServer = text("SPAM", "DnsServer", QString());
    settings.NetworkProxie.On = flag("NetworkProxie", "On", false);
    settings.NetworkProxie.Server = text("NetworkProxie", "Server", QString());
    settings.NetworkProxie.Port = number("NetworkProxie", "Port", 0);
    settings.Network_SMTP.Port = number("Network_SMTP", "Port", 25);
    settings.Network_POP3.Port = number("Network_POP3", "Port", 110);
    settings.Network_IMAP.Port = number("Network_IMAP", "Port", 143);
    settings.Network_HTTP.Port = number("Network_HTTP", "Port", 80);
    settings.Web.HomeUrl = text("Web", "HomeUrl", QLatin1String(DefaultHomeUrl));
    settings.Accounts.UseWizard = flag("Accounts", "UseWizard", true);
    settings.Accounts.HttpMailDomain = text("Accounts", "HttpMailDomain", QLatin1String(DefaultHttpMailDomain)).trimmed();
    settings.TipOfDay.LastTip = number("TipOfDay", "LastTip", -1);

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

void WriteSettingString(const Settings &settings, const QString &section, const QString &key, const QString &value)
{
    changeSettingsFile(settings, [&](IniFile &ini) { ini.writeString(section, key, value); });
}

void WriteSettingInteger(const Settings &settings, const QString &section, const QString &key, int value)
{
    changeSettingsFile(settings, [&](IniFile &ini) { ini.writeInteger(section, key, value); });
}

void WriteSettingBool(const Settings &settings, const QString &section, const QString &key, bool value)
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

Settings &AppSettings()
{
    Q_ASSERT_X(g_appSettings, "AppSettings", "no AppSettingsScope is active");
    return *g_appSettings;
}
