// The data module's account names and the address completion list.
#include "store/DM.h"

#include "store/StoreQuery.h"

#include <QSqlQuery>

namespace {

const char *AccountLinePrefix = "Received: KorvoMailAccount ";

} // namespace

void TDM1::LoadAccountNames()
{
    QMap<QString, int> names;
    int defaultId = 0;
    if (m_settingsDb) {
        QSqlQuery q(settingsConnection());
        execOrThrow(q, "SELECT \"ID\", \"Name\", \"Default\" FROM \"Accounts\" ORDER BY \"Name\"");
        while (q.next()) {
            names.insert(q.value(1).toString(), q.value(0).toInt());
            if (q.value(2).toBool())
                defaultId = q.value(0).toInt();
        }
    }
    QMutexLocker lock(&m_accountsMutex);
    m_accountNames = names;
    m_defaultAccountId = defaultId;
}

QString TDM1::AccountNameById(int id) const
{
    QMutexLocker lock(&m_accountsMutex);
    for (auto it = m_accountNames.cbegin(); it != m_accountNames.cend(); ++it)
        if (it.value() == id)
            return it.key();
    return QStringLiteral("Unknown (default)");
}

int TDM1::AccountFromReceivedLine(const QByteArray &line) const
{
    QMutexLocker lock(&m_accountsMutex);
    if (line.startsWith(AccountLinePrefix)) {
        const QString name = QString::fromUtf8(line.mid(qstrlen(AccountLinePrefix))).trimmed();
        const auto it = m_accountNames.constFind(name);
        if (it != m_accountNames.cend())
            return it.value();
    }
    return m_defaultAccountId;
}

int TDM1::AccountOfMessage(const ParsedMessage &message) const
{
    return AccountFromReceivedLine(message.firstLine);
}

int TDM1::defaultAccountId() const
{
    QMutexLocker lock(&m_accountsMutex);
    return m_defaultAccountId;
}

void TDM1::LoadAddressCompletionList()
{
    QStringList list;
    if (m_settingsDb) {
        QSqlQuery q(settingsConnection());
        auto collect = [&](const char *sql) {
            execOrThrow(q, sql);
            while (q.next()) {
                const QString text = q.value(0).toString();
                if (text.contains('@') && text.contains('.') && !list.contains(text))
                    list << text;
            }
        };
        collect("SELECT \"UserMailAddress\" FROM \"Accounts\" ORDER BY \"Name\"");
        collect("SELECT i.\"Text\" FROM \"Addresses\" a JOIN \"AddressesItems\" i ON i.\"AddressId\" = a.\"ID\" "
                "ORDER BY a.\"GroupId\", a.\"ID\", i.\"Id\"");
    }
    QMutexLocker lock(&m_accountsMutex);
    m_addressCompletion = list;
}

QStringList TDM1::addressCompletionList() const
{
    QMutexLocker lock(&m_accountsMutex);
    return m_addressCompletion;
}

int TDM1::AccountCount()
{
    if (!m_settingsDb)
        return 0;
    QSqlQuery q(settingsConnection());
    execOrThrow(q, "SELECT COUNT(*) FROM \"Accounts\"");
    return q.next() ? q.value(0).toInt() : 0;
}
