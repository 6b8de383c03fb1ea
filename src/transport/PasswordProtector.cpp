#include "transport/PasswordProtector.h"

#include "shell/KorvoError.h"
#include "transport/DesktopKeyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcPasswords, "korvo.passwords", QtWarningMsg)

constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
const QByteArray Prefix = QByteArrayLiteral("kv1:");
// Binds the cipher text to its use, so a value cannot be replayed as another kind of secret.
const QByteArray AssociatedData = QByteArrayLiteral("KorvoMail account password");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

unsigned char *bytes(QByteArray &b)
{
    return reinterpret_cast<unsigned char *>(b.data());
}

QByteArray randomKey()
{
    QByteArray key(KeySize, '\0');
    if (RAND_bytes(bytes(key), KeySize) != 1)
        throw KorvoError(QStringLiteral("Could not make the password key"));
    return key;
}

// The key in the key file, or nothing when there is no file; the error text when there is a
// file but no key can be read from it.
QString readKeyFile(const QString &keyFilePath, QByteArray &key)
{
    key.clear();
    const QByteArray path = QFile::encodeName(keyFilePath);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? QString() : QStringLiteral("Could not read the password key file");
    struct stat info {};
    QByteArray content(KeySize + 1, '\0');
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && ::read(fd, content.data(), KeySize + 1) == KeySize;
    if (ok && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600); // someone widened it; keep it to the user from now on
    ::close(fd);
    if (!ok)
        return QStringLiteral("The password key file is damaged");
    content.truncate(KeySize);
    key = content;
    return {};
}

// Writes the key file unless one is there already, and gives the key the file then holds.
QByteArray writeKeyFile(const QString &keyFilePath, const QByteArray &fresh)
{
    const QByteArray path = QFile::encodeName(keyFilePath);
    // O_EXCL: two processes starting at once never both write a key.
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out >= 0) {
        const bool written = ::write(out, fresh.constData(), KeySize) == KeySize && ::fsync(out) == 0;
        ::close(out);
        if (!written) {
            ::unlink(path.constData());
            throw KorvoError(QStringLiteral("Could not write the password key file"));
        }
    }
    QByteArray key;
    const QString error = readKeyFile(keyFilePath, key);
    if (!error.isEmpty())
        throw KorvoError(error);
    if (key.isEmpty())
        throw KorvoError(QStringLiteral("Could not read the password key file"));
    return key;
}

QString readProfileId(const QString &idFilePath)
{
    QFile file(idFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QUuid id = QUuid::fromString(QString::fromLatin1(file.read(64).trimmed()));
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

// The profile's id, made once: the new id is written in full to a file of its own and then
// linked to its name, which fails when another process was first, so every process of the
// profile reads the same id. Empty when none can be kept or read.
QString readOrMakeProfileId(const QString &idFilePath)
{
    if (const QString id = readProfileId(idFilePath); !id.isEmpty())
        return id;
    const QByteArray freshId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray fresh = freshId + '\n';
    const QString temporary = idFilePath + QStringLiteral(".new-") + QString::fromLatin1(freshId);
    const QByteArray target = QFile::encodeName(idFilePath);
    const QByteArray path = QFile::encodeName(temporary);
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return {};
    const bool written = ::write(out, fresh.constData(), size_t(fresh.size())) == fresh.size() && ::fsync(out) == 0;
    ::close(out);
    if (written && ::link(path.constData(), target.constData()) != 0 && errno != EEXIST) {
        ::unlink(path.constData());
        return {};
    }
    ::unlink(path.constData());
    // Empty as well when the file there is damaged: it is left as it is.
    return readProfileId(idFilePath);
}

std::optional<QString> decrypt(const QByteArray &key, const QByteArray &data)
{
    const QByteArray nonce = data.left(NonceSize);
    const QByteArray cipher = data.mid(NonceSize, data.size() - NonceSize - TagSize);
    QByteArray tag = data.right(TagSize);
    QByteArray plain(cipher.size(), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(AssociatedData), int(AssociatedData.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(cipher), int(cipher.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &length) == 1;
    if (!ok)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

// Why the keyring could not be used, for the user; nothing where no keyring runs at all.
QString troubleText(const DesktopKeyring::Reply &reply, std::chrono::milliseconds wait)
{
    switch (reply.status) {
    case DesktopKeyring::Status::TimedOut:
        return QStringLiteral("The desktop keyring did not answer in time (%1 s); the password key file of "
                              "this profile is used instead.")
            .arg(double(wait.count()) / 1000);
    case DesktopKeyring::Status::Refused:
        return QStringLiteral("The desktop keyring is locked or refused access (%1); the password key file of "
                              "this profile is used instead.")
            .arg(reply.error);
    case DesktopKeyring::Status::Found:
        return QStringLiteral("The password key in the desktop keyring is damaged; the password key file of this "
                              "profile is used instead.");
    default:
        return {};
    }
}

} // namespace

PasswordProtector::PasswordProtector(QString keyFilePath)
    : m_keyFilePath(std::move(keyFilePath))
{
}

bool PasswordProtector::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(Prefix));
}

QString PasswordProtector::keyringKey() const
{
    if (m_profileId.isEmpty()) {
        const QString folder = QFileInfo(m_keyFilePath).absolutePath();
        m_profileId = readOrMakeProfileId(folder + u'/' + profileIdFileName());
        // A profile that cannot keep an id (a read-only folder, a damaged id file) is named
        // by where it is.
        if (m_profileId.isEmpty()) {
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            m_profileId = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
        }
    }
    return m_profileId;
}

void PasswordProtector::noteProblem(const QString &text)
{
    if (text.isEmpty() || text == m_problem)
        return;
    m_problem = text;
    qCWarning(lcPasswords).noquote() << text;
}

void PasswordProtector::findKeys()
{
    if (m_keysFound)
        return;
    m_keysFound = true;
    const DesktopKeyring::Reply reply = DesktopKeyring::read(keyringService(), keyringKey(), m_keyringWait);
    if (reply.status == DesktopKeyring::Status::Found && reply.data.size() == KeySize) {
        m_keyringKey = reply.data;
        m_keyringAnswered = true;
    } else if (reply.status == DesktopKeyring::Status::Missing) {
        m_keyringAnswered = true;
    } else {
        noteProblem(troubleText(reply, m_keyringWait));
    }
    m_keyFileError = readKeyFile(m_keyFilePath, m_fileKey);
    if (!m_keyringAnswered || m_fileKey.isEmpty())
        return;
    if (m_keyringKey.isEmpty())
        moveFileKeyToKeyring();
    else if (m_keyringKey == m_fileKey)
        QFile::remove(m_keyFilePath); // left behind by a move that stopped before its last step
    // Two different keys: the file was made while the keyring was away. Both stay, since
    // values stored under either may exist.
}

void PasswordProtector::moveFileKeyToKeyring()
{
    if (storeInKeyring(m_fileKey))
        QFile::remove(m_keyFilePath);
}

bool PasswordProtector::storeInKeyring(const QByteArray &key)
{
    const DesktopKeyring::Reply stored = DesktopKeyring::write(keyringService(), keyringKey(), key, m_keyringWait);
    if (stored.status != DesktopKeyring::Status::Stored) {
        noteProblem(troubleText(stored, m_keyringWait));
        return false;
    }
    // Only what the keyring gives back counts as kept: a write can report success and still
    // not be there (another writer in between, a keyring that drops it).
    const DesktopKeyring::Reply back = DesktopKeyring::read(keyringService(), keyringKey(), m_keyringWait);
    if (back.status != DesktopKeyring::Status::Found || back.data.size() != KeySize) {
        noteProblem(troubleText(back, m_keyringWait));
        return false;
    }
    m_keyringKey = back.data;
    return back.data == key;
}

QByteArray PasswordProtector::makeKey()
{
    const QByteArray fresh = randomKey();
    if (m_keyringAnswered) {
        // Two processes making the first key of a profile at once would each store their own
        // in the keyring, and the values of one would be lost; the key file has O_EXCL for that.
        QLockFile lock(m_keyFilePath + QLatin1String(".lock"));
        if (lock.tryLock(int(m_keyringWait.count()))) {
            m_keysFound = false;
            m_keyringAnswered = false;
            m_keyringKey.clear();
            findKeys();
            if (!m_keyringKey.isEmpty())
                return m_keyringKey;
            if (!m_fileKey.isEmpty())
                return m_fileKey;
            if (m_keyringAnswered && storeInKeyring(fresh))
                return m_keyringKey;
            if (!m_keyringKey.isEmpty())
                return m_keyringKey;
        }
    }
    // The same key as offered to the keyring: should that write land after all, the two agree
    // and the file goes at the next start.
    m_fileKey = writeKeyFile(m_keyFilePath, fresh);
    return m_fileKey;
}

QByteArray PasswordProtector::sealingKey()
{
    findKeys();
    if (!m_keyringKey.isEmpty())
        return m_keyringKey;
    if (!m_fileKey.isEmpty())
        return m_fileKey;
    if (!m_keyFileError.isEmpty())
        throw KorvoError(m_keyFileError);
    return makeKey();
}

QString PasswordProtector::protect(const QString &password)
{
    if (password.isEmpty())
        return {};
    const QByteArray k = sealingKey();
    const QByteArray plain = password.toUtf8();
    QByteArray nonce(NonceSize, '\0');
    if (RAND_bytes(bytes(nonce), NonceSize) != 1)
        throw KorvoError(QStringLiteral("Could not protect the password"));
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(TagSize, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(k), bytes(nonce)) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(AssociatedData), int(AssociatedData.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), bytes(cipher), &length, bytes(plain), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + length, &length) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag.data()) == 1;
    if (!ok)
        throw KorvoError(QStringLiteral("Could not protect the password"));
    return QString::fromLatin1(Prefix + (nonce + cipher + tag).toBase64());
}

std::optional<QString> PasswordProtector::reveal(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    const QByteArray data = QByteArray::fromBase64(stored.mid(Prefix.size()).toLatin1());
    if (data.size() < NonceSize + TagSize)
        return std::nullopt;
    findKeys();
    for (const QByteArray &key : {m_keyringKey, m_fileKey}) {
        if (key.isEmpty())
            continue;
        if (std::optional<QString> password = decrypt(key, data))
            return password;
    }
    noteProblem(QStringLiteral("A stored password could not be read: the key that protects it is neither in the "
                               "desktop keyring nor in the password key file of this profile. If the keyring is "
                               "locked, unlock it and try again."));
    return std::nullopt;
}
