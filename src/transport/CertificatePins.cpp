/*
 * Stores, lists and removes the certificate fingerprints trusted for an account, one table row for
 * each pin. Names are brought to one case in C++ before they are bound, so the SQL can compare
 * with a plain equals sign. Every prepare and exec passes through checkPinQuery, which turns a
 * failure into a KorvoError.
 */
#include "transport/CertificatePins.h"

#include "shell/KorvoError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

void checkPinQuery(bool ok, const QSqlQuery &query)
{
    if (!ok)
        throw KorvoError(QStringLiteral("CertificatePins.dat: ") + query.lastError().text());
}

// Reading, saving and deleting must all use this same key, or pins would no longer be found.
QString accountKey(const QString &accountName)
{
    return accountName.toCaseFolded();
}

QString hostKey(const QString &host)
{
    return host.toLower();
}

} // namespace

QList<CertificatePin> loadCertificatePins(QSqlDatabase db, const QString &accountName)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    checkPinQuery(q.prepare(QStringLiteral(
                      "SELECT \"Host\", \"Port\", \"Fingerprint\" FROM \"CertificatePins\" WHERE \"Account\" = ?")),
                  q);
    q.addBindValue(accountKey(accountName));
    checkPinQuery(q.exec(), q);
    QList<CertificatePin> pins;
    while (q.next()) {
        const int port = q.value(1).toInt();
        // Skipped because quint16 would wrap: 66531 would turn into 995.
        if (port <= 0 || port > 65535)
            continue;
        pins.append({q.value(0).toString(), quint16(port), q.value(2).toString().toLatin1()});
    }
    return pins;
}

void saveCertificatePin(QSqlDatabase db, const QString &accountName, const UntrustedCertificate &certificate)
{
    const QByteArray fingerprint = certificate.fingerprint();
    // An empty fingerprint is refused before the database is touched, so no pin without a
    // certificate is stored.
    if (accountName.isEmpty() || certificate.host.isEmpty() || fingerprint.isEmpty())
        throw KorvoError(QStringLiteral("CertificatePins.dat: nothing to trust"));
    QSqlQuery q(db);
    // The replacing relies on the table's unique key; hosts are stored in lower case and come back
    // that way.
    checkPinQuery(q.prepare(QStringLiteral("INSERT OR REPLACE INTO \"CertificatePins\" "
                                           "(\"Account\", \"Host\", \"Port\", \"Fingerprint\") VALUES (?, ?, ?, ?)")),
                  q);
    q.addBindValue(accountKey(accountName));
    q.addBindValue(hostKey(certificate.host));
    q.addBindValue(int(certificate.port));
    q.addBindValue(QString::fromLatin1(fingerprint));
    checkPinQuery(q.exec(), q);
}

void forgetCertificatePins(QSqlDatabase db, const QString &accountName)
{
    QSqlQuery q(db);
    checkPinQuery(q.prepare(QStringLiteral("DELETE FROM \"CertificatePins\" WHERE \"Account\" = ?")), q);
    q.addBindValue(accountKey(accountName));
    checkPinQuery(q.exec(), q);
}
