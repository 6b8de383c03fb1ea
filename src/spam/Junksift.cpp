#include "spam/Junksift.h"

#include "shell/KorvoError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

namespace {

QMutex s_settingsMutex;
QList<TJunksiftData> s_settings;

// Guards the library's table and every call into it. The table lives while any batch
// holds the library; s_configuredFor names the batch whose settings it holds (0: the
// library's defaults, after a fresh load).
QMutex s_libraryMutex;
int s_openBatches = 0;
quint64 s_configuredFor = 0;
quint64 s_nextSerial = 0;

const QByteArray OptionsHeader = "; This is an automatic generated file. Do not edit.\r\n; \r\n";

int decimalOr(const QByteArray &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

QString spamHitName(int hitId, const QList<TJunksiftData> &settings)
{
    if (hitId == AcceptedAddressesHitId)
        return QStringLiteral("To address is not in defined list");
    for (const TJunksiftData &filter : settings)
        if (filter.Id == hitId)
            return filter.Name;
    return QString::number(hitId);
}

QString junksiftLibraryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QLatin1String(JunksiftLibraryFileName));
}

QList<TJunksiftData> spamFilterSettings()
{
    QMutexLocker lock(&s_settingsMutex);
    return s_settings;
}

void setSpamFilterSettings(const QList<TJunksiftData> &settings)
{
    QMutexLocker lock(&s_settingsMutex);
    s_settings = settings;
}

QString LoadSpamFilterSettings(const QString &profileFolder, const QString &libraryPath)
{
    QList<TJunksiftData> settings;
    {
        QMutexLocker lock(&s_libraryMutex);
        QLibrary library(libraryPath);
        if (!QDir::isAbsolutePath(libraryPath) || !library.load()) {
            setSpamFilterSettings({});
            return QStringLiteral("Can not find spam filter library.");
        }
        using CountFn = qint32 (*)();
        using IntFn = qint32 (*)(qint32);
        using TextFn = const char *(*)(qint32);
        const auto count = reinterpret_cast<CountFn>(library.resolve("SpamFilterCount"));
        const auto id = reinterpret_cast<IntFn>(library.resolve("SpamFilterId"));
        const auto name = reinterpret_cast<TextFn>(library.resolve("SpamFilterName"));
        const auto value = reinterpret_cast<TextFn>(library.resolve("SpamFilterValue"));
        const auto points = reinterpret_cast<IntFn>(library.resolve("SpamFilterPoints"));
        if (!count || !id || !name || !value || !points) {
            library.unload();
            setSpamFilterSettings({});
            return QStringLiteral("Error in spam filter dll.");
        }
        const int n = qMax(0, count());
        for (int i = 0; i < n; ++i) {
            TJunksiftData d;
            d.Id = id(i);
            d.Name = QString::fromUtf8(name(i));
            const char *v = value(i);
            d.HasValue = v != nullptr;
            d.Value = QString::fromUtf8(v);
            d.Points = points(i);
            settings << d;
        }
        library.unload();
    }
    QFile file(QDir(profileFolder).filePath(QLatin1String(JunksiftOptionsFileName)));
    if (file.open(QIODevice::ReadOnly))
        applySpamFilterOptions(settings, file.readAll());
    setSpamFilterSettings(settings);
    return {};
}

void applySpamFilterOptions(QList<TJunksiftData> &settings, const QByteArray &fileText)
{
    QList<QByteArray> lines = fileText.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 3)
        return;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> fields = line.split('\t');
        const int id = decimalOr(fields.value(0), -1);
        for (TJunksiftData &d : settings) {
            if (d.Id != id)
                continue;
            d.Active = fields.value(1) == "1";
            d.Value = QString::fromUtf8(fields.value(3));
            d.Points = decimalOr(fields.value(4), 50);
        }
    }
}

QByteArray spamFilterOptionsText(const QList<TJunksiftData> &settings)
{
    QByteArray text = OptionsHeader;
    for (const TJunksiftData &d : settings) {
        // A TAB or line break inside a text would shift the fields of the line when read back.
        auto field = [](const QString &s) {
            QByteArray b = s.toUtf8();
            b.replace('\t', ' ').replace('\r', ' ').replace('\n', ' ');
            return b;
        };
        text += QByteArray::number(d.Id) + '\t' + (d.Active ? "1" : "0") + '\t' + field(d.Name) + '\t'
                + field(d.Value) + '\t' + QByteArray::number(d.Points) + "\r\n";
    }
    return text;
}

void SaveSpamFilterSettings(const QString &profileFolder)
{
    QSaveFile file(QDir(profileFolder).filePath(QLatin1String(JunksiftOptionsFileName)));
    if (!file.open(QIODevice::WriteOnly) || file.write(spamFilterOptionsText(spamFilterSettings())) < 0
        || !file.commit())
        throw KorvoError(QStringLiteral("Can not write %1: %2").arg(file.fileName(), file.errorString()));
}

JunksiftBatch::JunksiftBatch(const QStringList &acceptedAddresses, const QString &libraryPath)
    : m_settings(spamFilterSettings())
{
    for (const QString &a : acceptedAddresses)
        m_accepted += a.toUtf8() + ';';
    QMutexLocker lock(&s_libraryMutex);
    m_serial = ++s_nextSerial;
    if (!QDir::isAbsolutePath(libraryPath))
        return;
    m_library.setFileName(libraryPath);
    if (!m_library.load())
        return;
    m_exec = reinterpret_cast<ExecFn>(m_library.resolve("ExecJunksift"));
    m_setFilter = reinterpret_cast<SetFilterFn>(m_library.resolve("SetSpamFilter"));
    if (s_openBatches++ == 0)
        s_configuredFor = 0;
    configureLocked();
}

JunksiftBatch::~JunksiftBatch()
{
    QMutexLocker lock(&s_libraryMutex);
    if (!m_library.isLoaded())
        return;
    --s_openBatches;
    m_library.unload();
}

void JunksiftBatch::configureLocked()
{
    if (s_configuredFor == m_serial)
        return;
    if (m_setFilter)
        for (const TJunksiftData &d : std::as_const(m_settings))
            m_setFilter(d.Id, d.Value.toUtf8().constData(), d.Points);
    s_configuredFor = m_serial;
}

bool JunksiftBatch::CheckWithJunksift(const QByteArray &rawMessage, QList<int> *hits)
{
    if (!m_exec)
        return false;
    char buffer[1024] = {};
    bool spam = false;
    {
        QMutexLocker lock(&s_libraryMutex);
        configureLocked();
        spam = (m_exec(rawMessage.constData(), m_accepted.constData(), buffer, hits ? 1 : 0) & 0xFF) != 0;
    }
    if (!spam || !hits)
        return spam;
    buffer[sizeof buffer - 1] = '\0';
    for (const QByteArray &token : QByteArray(buffer).split(';')) {
        bool ok = false;
        const int id = token.toInt(&ok);
        if (ok && id >= 0 && !token.startsWith('+') && !token.startsWith('-'))
            hits->append(id);
    }
    return spam;
}
