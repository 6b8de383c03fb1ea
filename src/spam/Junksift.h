#pragma once

#include <QByteArray>
#include <QList>
#include <QLibrary>
#include <QString>
#include <QStringList>

// The user's setting for one filter of the spam-check library, in library order.
struct TJunksiftData
{
    int Id = 0;
    QString Name;
    QString Value;
    bool HasValue = false;
    int Points = 0;
    bool Active = false;

    bool operator==(const TJunksiftData &) const = default;
};

inline constexpr char JunksiftLibraryFileName[] = "libjunksift.so";
inline constexpr char JunksiftOptionsFileName[] = "Junksift.opt";
// The hit id the library reports for "To address is not in defined list".
inline constexpr int AcceptedAddressesHitId = 10000;

// What a hit id of the library reads as: "To address is not in defined list" for
// AcceptedAddressesHitId, else the Name of the filter with that Id in the settings (the id
// itself when no filter has it).
QString spamHitName(int hitId, const QList<TJunksiftData> &settings);

// The library beside the executable; never looked up on a search path.
QString junksiftLibraryPath();

// The process-wide filter settings (a copy), and their replacement by the "Spam filters"
// window. Any thread.
QList<TJunksiftData> spamFilterSettings();
void setSpamFilterSettings(const QList<TJunksiftData> &settings);

// Reads the library's filter table, then the user's values from Junksift.opt in the profile
// folder. Returns the error to show ("Can not find spam filter library.", "Error in spam
// filter dll."), with the settings left empty, or an empty text.
QString LoadSpamFilterSettings(const QString &profileFolder, const QString &libraryPath = junksiftLibraryPath());
// Writes Junksift.opt in the profile folder (under a temporary name, renamed into place);
// throws KorvoError when it cannot be written.
void SaveSpamFilterSettings(const QString &profileFolder);
// The settings with the user's lines of a Junksift.opt text applied.
void applySpamFilterOptions(QList<TJunksiftData> &settings, const QByteArray &fileText);
QByteArray spamFilterOptionsText(const QList<TJunksiftData> &settings);

// One batch of content checks: loads the library, configures it with the filter settings of
// the moment the batch starts, and unloads it when the batch goes. With the library missing
// every message is judged not spam. Batches on different threads may overlap: every check
// runs under one lock and first puts the library's process-global table back to its own
// batch's settings when another batch changed it.
class JunksiftBatch
{
public:
    explicit JunksiftBatch(const QStringList &acceptedAddresses,
                            const QString &libraryPath = junksiftLibraryPath());
    ~JunksiftBatch();
    JunksiftBatch(const JunksiftBatch &) = delete;
    JunksiftBatch &operator=(const JunksiftBatch &) = delete;

    bool isLoaded() const { return m_exec != nullptr; }
    // `CheckWithJunksift`: true when the library judges the raw message spam. With hits
    // given, the ids of the filters that fired are appended to it.
    bool CheckWithJunksift(const QByteArray &rawMessage, QList<int> *hits = nullptr);

private:
    using SetFilterFn = void (*)(qint32, const char *, qint32);
    using ExecFn = qint32 (*)(const char *, const char *, char *, qint32);

    void configureLocked();

    QLibrary m_library;
    SetFilterFn m_setFilter = nullptr;
    ExecFn m_exec = nullptr;
    QList<TJunksiftData> m_settings;
    QByteArray m_accepted;
    quint64 m_serial = 0;
};
