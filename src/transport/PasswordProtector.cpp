#include "transport/PasswordProtector.h"

#include "shell/KorvoError.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
const QByteArray Prefix = QByteArrayLiteral("kv1:");
// Binds the cipher text to its use, so a value cannot be replayed as another kind of secret.
const QByteArray AssociatedData = QByteArrayLiteral("KorvoMail account password");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

PasswordProtector::PasswordProtector(QString keyFilePath)
    : m_keyFilePath(std::move(keyFilePath))
{
}

bool PasswordProtector::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(Prefix));
}

QByteArray PasswordProtector::key(bool create)
{
    if (!m_key.isEmpty())
        return m_key;
    const QByteArray path = QFile::encodeName(m_keyFilePath);
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        QByteArray fresh(KeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), KeySize) != 1)
            throw KorvoError(QStringLiteral("Could not make the password key"));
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
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        if (!create)
            return {};
        throw KorvoError(QStringLiteral("Could not read the password key file"));
    }
    struct stat info {};
    QByteArray key(KeySize + 1, '\0');
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && ::read(fd, key.data(), KeySize + 1) == KeySize;
    if (ok && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600); // someone widened it; keep it to the user from now on
    ::close(fd);
    if (!ok)
        throw KorvoError(QStringLiteral("The password key file is damaged"));
    key.truncate(KeySize);
    m_key = key;
    return m_key;
}

QString PasswordProtector::protect(const QString &password)
{
    if (password.isEmpty())
        return {};
    const QByteArray k = key(true);
    const QByteArray plain = password.toUtf8();
    QByteArray nonce(NonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), NonceSize) != 1)
        throw KorvoError(QStringLiteral("Could not protect the password"));
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(TagSize, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    const auto u = [](const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); };
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(k), u(nonce)) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, u(AssociatedData), int(AssociatedData.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &length, u(plain),
                             int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + length, &length) == 1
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
    QByteArray k;
    try {
        k = key(false);
    } catch (const KorvoError &) {
        return std::nullopt;
    }
    if (k.isEmpty())
        return std::nullopt;
    const QByteArray nonce = data.left(NonceSize);
    const QByteArray cipher = data.mid(NonceSize, data.size() - NonceSize - TagSize);
    QByteArray tag = data.right(TagSize);
    QByteArray plain(cipher.size(), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    const auto u = [](const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); };
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(k), u(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, u(AssociatedData), int(AssociatedData.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length, u(cipher),
                             int(cipher.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + length, &length) == 1;
    if (!ok)
        return std::nullopt;
    return QString::fromUtf8(plain);
}
