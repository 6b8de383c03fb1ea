#pragma once

#include "transport/MailConnection.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

// The certificates the user trusted per account, in the settings database. Account names
// compare without case, host names too. One pin per account and server: trusting another
// certificate for it replaces the one before.

// Every pin of the account. Throws KorvoError.
QList<CertificatePin> loadCertificatePins(QSqlDatabase db, const QString &accountName);
// Pins the leaf of the certificate to the account and its server. Throws KorvoError.
void saveCertificatePin(QSqlDatabase db, const QString &accountName, const UntrustedCertificate &certificate);
// Removes every pin of the account (when it is deleted). Throws KorvoError.
void forgetCertificatePins(QSqlDatabase db, const QString &accountName);
