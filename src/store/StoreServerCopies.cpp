// The data module's list of server copies that wait to be deleted on the server.
#include "store/DM.h"

#include "store/StoreQuery.h"

#include <QSet>
#include <QSqlQuery>

// The keys come back as a set, so their order is not kept and a key found in several rows counts
// once.
QSet<QByteArray> TDM1::storedServerCopies(int account) const
{
    QSqlQuery q(mailConnection());
    q.prepare(QStringLiteral("SELECT \"Key\" FROM \"ServerCopies\" WHERE \"Account\" = ?"));
    q.addBindValue(account);
    execOrThrow(q);
    QSet<QByteArray> keys;
    while (q.next())
        keys.insert(q.value(0).toByteArray());
    return keys;
}

void TDM1::forgetServerCopies(int account, const QList<QByteArray> &keys)
{
    // An empty list leaves before a transaction is opened.
    if (keys.isEmpty())
        return;
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM \"ServerCopies\" WHERE \"Account\" = ? AND \"Key\" = ?"));
    // One prepared statement serves every key: account first, then key, as the placeholders stand.
    // A failing delete throws before the commit is reached.
    for (const QByteArray &key : keys) {
        q.addBindValue(account);
        q.addBindValue(key);
        execOrThrow(q);
    }
    tx.commit();
}
