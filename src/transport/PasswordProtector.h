#pragma once

#include "store/StoreAccounts.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// Keeps account passwords protected at rest (the cipher the store's account table writes
// through): AES-256-GCM under a random key of the profile. A protected value reads "kv1:"
// followed by base64 of nonce, cipher text and tag.
//
// The key lives in the desktop keyring, one item per profile, where a keyring answers;
// otherwise in a file of the profile that only the user can read (mode 0600), as profiles
// made without a keyring have it. A key file found while the keyring answers is moved into
// the keyring, and removed only once the keyring gives the same key back. A keyring that is
// locked, refuses or does not answer in time leaves the key file in use (made if need be),
// so a profile can end up with a key in each place; a stored value is then read with
// whichever of them opens it, and nothing stored under either is lost.
class PasswordProtector : public PasswordCipher
{
public:
    explicit PasswordProtector(QString keyFilePath);

    static QString defaultKeyFileName() { return QStringLiteral("Passwords.key"); }
    // The keyring item of a profile is this service with the profile's id as its key. The id
    // is kept in a file beside the key file, so the profile folder can be moved or renamed
    // and still find its key; it is no secret.
    static QString keyringService() { return QStringLiteral("KorvoMail"); }
    static QString profileIdFileName() { return QStringLiteral("Passwords.id"); }
    static bool isProtected(const QString &stored);

    // The stored form of a password; an empty password stays empty. Throws KorvoError when
    // no key can be had (the key file cannot be made or read, and no keyring took a key).
    QString protect(const QString &password) override;
    // The password of a stored value. A value stored plain (an older profile) comes back as it
    // is; a protected value that no key at hand decrypts (locked keyring, lost key, damage)
    // gives nothing.
    std::optional<QString> reveal(const QString &stored) override;
    bool isStoredProtected(const QString &stored) const override { return isProtected(stored); }

    // What the user should be told when the keyring could not be used or a stored password
    // could not be read; empty when all went well or no keyring runs here. Holds no secret.
    QString keyringProblem() const { return m_problem; }
    QString keyringKey() const;
    // How long one keyring call may take before the key file stands in.
    void setKeyringWait(std::chrono::milliseconds wait) { m_keyringWait = wait; }

private:
    void findKeys();
    void moveFileKeyToKeyring();
    QByteArray sealingKey();
    QByteArray makeKey();
    bool storeInKeyring(const QByteArray &key);
    void noteProblem(const QString &text);

    QString m_keyFilePath;
    mutable QString m_profileId;
    std::chrono::milliseconds m_keyringWait{10000};
    bool m_keysFound = false;
    bool m_keyringAnswered = false; // the keyring said whether it has the item
    QString m_keyFileError; // a key file is there but gives no key
    QByteArray m_keyringKey;
    QByteArray m_fileKey;
    QString m_problem;
};
