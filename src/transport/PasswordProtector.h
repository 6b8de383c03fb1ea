#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Keeps account passwords protected at rest: AES-256-GCM under a random key kept in a file
// of the profile that only the user can read (mode 0600), created on first use. A protected
// value reads "kv1:" followed by base64 of nonce, cipher text and tag.
class PasswordProtector
{
public:
    explicit PasswordProtector(QString keyFilePath);

    static QString defaultKeyFileName() { return QStringLiteral("Passwords.key"); }
    static bool isProtected(const QString &stored);

    // The stored form of a password; an empty password stays empty. Throws KorvoError when
    // the key file cannot be made or read.
    QString protect(const QString &password);
    // The password of a stored value. A value stored plain (an older profile) comes back as it
    // is; a protected value that does not decrypt (wrong or lost key, damage) gives nothing.
    std::optional<QString> reveal(const QString &stored);

private:
    QByteArray key(bool create);

    QString m_keyFilePath;
    QByteArray m_key;
};
