#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

class IniFile;

// A font as the settings file keeps it; the windows turn it into a QFont.
struct SettingsFont
{
    QString name;
    int size = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int charset = 1; // Windows font charset number; 1 is the default charset

    bool operator==(const SettingsFont &) const = default;
};

// Working values that are fixed in the program and never stored.
namespace WorkingValues {
constexpr int RelatedMailsScanLimit = 500;        // rows the mail folder window examines to mark related mail
constexpr int CorrespondenceScanLimit = 199;      // entries the previous-correspondence scan collects
constexpr int WrapWidth = 78;                     // base line width of WrapText
constexpr int TextDecodeSeconds = 5;              // seconds a text part may take to decode
constexpr int NetworkTimeoutMs = 50000;           // POP3 (in whole seconds), SMTP and HTTPMail
constexpr int DialUpTimeoutMs = 100000;           // dial-up connection up or down
constexpr int LanguageGuessWords = 100;           // words the language guess examines
constexpr double LanguageGuessMinShare = 0.25;    // lowest share of known words that counts
constexpr bool PreviewStartsBlacklistCheck = true; // the Preview Mail dialog checks blacklists on opening
constexpr int DnsQueryTimeoutMs = 500;
constexpr int FindTextHistorySize = 10;
} // namespace WorkingValues

// The mail domain of the HTTPMail service unless Accounts/HttpMailDomain names another.
inline constexpr char DefaultHttpMailDomain[] = "hotmail.com";

// The settings record: SysVar.ini of the profile folder, loaded by LoadSettings. Members
// are named after the file's sections and keys, so Receive/DownloadInterval is
// settings.Receive.DownloadInterval. Every path ends in "/".
//
// There is one record per process. The application owns it and makes it reachable with an
// AppSettingsScope for its whole life; code on the main thread reads it through
// appSettings(). A worker thread (the send/receive run) copies the record when it starts,
// so a reload by the Options dialog never changes values under it.
struct Settings
{
    QString profileFolder; // where SysVar.ini and the profile's text files live

    struct {
        QString MailPath;
        QString SettingsPath;
    } Database;
    struct {
        bool EmptyDeletedOnExit = true;
        int MenuTheme = 2;
        bool ShowDownloadStatus = true;
        bool CloseRASOnDone = true;
        bool WorkOffLine = true;
        bool ShowTipOfDay = true;
    } General;
    struct {
        bool MarkReadAfterXSeconds = false;
        int MarkReadTime = 5;
        bool MarkReadNext = true;
        bool MarkReadMan = false;
        bool AllowHTML = true;
        int AllowHTMLDownload = 2; // 0 "Always", 1 "Never", 2 "Manually"
        bool AllAttachments = true;
    } MailView;
    struct {
        bool DoNotSaveDublicates = true;
        bool PreviewMail = true;
        bool OpenInboxAfterDownload = true;
        bool DownloadOnStartup = false;
        bool DownloadOnInterval = false;
        int DownloadInterval = 15;
        bool PlaySound = true;
        QString SoundFile;
        bool FlashLed = false;
        int Receipt = 0;
    } Receive;
    struct {
        QString SubjectPrefix;
        QString Body; // after the Receipt_ENG.txt override
    } Receipt;
    struct {
        bool DefaultEditorPlain = true;
        bool DefaultEditorHtml = false;
        int ZipMode = 2;
        QString ReplyChar;
        QString ReplySubjectPrefix;
        QString ForwardSubjectPrefix;
        int DefaultCharset = 15;
    } ComposeMail;
    SettingsFont FixedFont;
    SettingsFont VariableFont;
    struct {
        int MaxResult = 1000;
        int MaxSearchLines = 200;
        int FastReadChunk = 8192;
    } Find;
    struct {
        int Action = 2;
        bool OnlyAcceptedAddresses = false; // on only while the accepted list has entries
        QString DnsServer;                  // "host" or "host:port" for blacklist queries; empty: the system's
    } SPAM;
    struct {
        bool On = false;
        QString Server;
        int Port = 0;
    } NetworkProxie;
    struct { int Port = 25; } Network_SMTP;
    struct { int Port = 110; } Network_POP3;
    struct { int Port = 143; } Network_IMAP;
    struct { int Port = 80; } Network_HTTP;
    struct { QString HomeUrl; } Web;
    struct {
        bool UseWizard = true;
        QString HttpMailDomain = QLatin1String(DefaultHttpMailDomain); // an address in this mail domain is offered as a "Hotmail" account
    } Accounts;
    struct { int LastTip = -1; } TipOfDay;

    // Derived when loading.
    bool htmlEditorIsDefault = false;
    QChar quoteChar = u'>';
    QStringList acceptedAddresses; // lower-cased

    QString settingsFilePath() const;  // profileFolder + "SysVar.ini"
    QString receiptTextPath() const;   // profileFolder + "Receipt_ENG.txt", edited by the Options dialog
};

inline constexpr char SettingsFileName[] = "SysVar.ini";
inline constexpr char WindowStateFileName[] = "WinPos.ini";
inline constexpr char ReceiptTextFileName[] = "Receipt_ENG.txt";
inline constexpr char AcceptedAddressesFileName[] = "AcceptedAddresses.txt";

// The address Web/HomeUrl starts with; the dictionary download is based on it.
inline constexpr char DefaultHomeUrl[] = "https://korvomail.example/";

// The first-run text of a read receipt.
extern const char NewFileReceiptBody[];
// The receipt text used when Receipt/Body is missing from an existing file.
extern const char DefaultReceiptBody[];

// Reads SysVar.ini of settings.profileFolder into settings, writing a new file first when
// there is none. Values that are missing or do not parse take their defaults; throws
// KorvoError only when the file exists and cannot be read, or a new one cannot be written.
void LoadSettings(Settings &settings);

// Writes the first-run SysVar.ini into the profile folder (creating the folder).
void WriteNewSettingsFile(const QString &profileFolder);

SettingsFont LoadFont(const IniFile &ini, const QString &section);
void SaveFont(IniFile &ini, const QString &section, const SettingsFont &font);
// Single-key form used by the Options dialog's font buttons: reads, changes and writes the file.
void SaveFont(const Settings &settings, const QString &section, const SettingsFont &font);

// Writes one key of the record's file (the tip window, the welcome wizard, the work-offline
// switch). Throws KorvoError when the file cannot be written.
void writeSettingString(const Settings &settings, const QString &section, const QString &key, const QString &value);
void writeSettingInteger(const Settings &settings, const QString &section, const QString &key, int value);
void writeSettingBool(const Settings &settings, const QString &section, const QString &key, bool value);

// Makes `settings` the process's record for the scope's life. Only one scope may exist.
class AppSettingsScope
{
public:
    explicit AppSettingsScope(Settings &settings);
    ~AppSettingsScope();
    AppSettingsScope(const AppSettingsScope &) = delete;
    AppSettingsScope &operator=(const AppSettingsScope &) = delete;
};

// The process's record; only valid inside an AppSettingsScope (asserts otherwise).
Settings &appSettings();
