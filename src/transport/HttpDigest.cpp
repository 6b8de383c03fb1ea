#include "transport/HttpDigest.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

namespace {

// name=value pairs separated by commas; a quoted value may hold commas and escaped quotes.
QList<QPair<QByteArray, QByteArray>> parseParameters(const QByteArray &text)
{
    QList<QPair<QByteArray, QByteArray>> params;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == ','))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ',')
            ++i;
        const QByteArray name = text.mid(nameStart, i - nameStart).trimmed().toLower();
        QByteArray value;
        if (i < n && text[i] == '=') {
            ++i;
            while (i < n && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            if (i < n && text[i] == '"') {
                ++i;
                while (i < n && text[i] != '"') {
                    if (text[i] == '\\' && i + 1 < n)
                        ++i;
                    value += text[i++];
                }
                ++i;
            } else {
                const qsizetype start = i;
                while (i < n && text[i] != ',')
                    ++i;
                value = text.mid(start, i - start).trimmed();
            }
        }
        if (!name.isEmpty())
            params.append({name, value});
    }
    return params;
}

// A value goes between quotes in the answer; one that holds a quote or a line end would
// change the header, so the answer is not built from it.
bool quotable(const QByteArray &value)
{
    return !value.contains('"') && !value.contains('\\') && !value.contains('\r') && !value.contains('\n');
}

} // namespace

bool DigestChallenge::parse(const QByteArray &header)
{
    *this = {};
    const QByteArray trimmed = header.trimmed();
    if (trimmed.size() < 7 || qstrnicmp(trimmed.constData(), "Digest", 6) != 0
        || (trimmed.size() > 6 && trimmed[6] != ' ' && trimmed[6] != '\t'))
        return false;
    for (const auto &[name, value] : parseParameters(trimmed.mid(7))) {
        if (name == "realm")
            realm = value;
        else if (name == "nonce")
            nonce = value;
        else if (name == "opaque")
            opaque = value;
        else if (name == "algorithm")
            algorithm = value;
        else if (name == "qop") {
            for (const QByteArray &option : value.split(','))
                if (option.trimmed().compare("auth", Qt::CaseInsensitive) == 0)
                    qop = "auth";
        }
    }
    // Only MD5 is answered: an answer computed with another algorithm would be refused anyway.
    const bool md5 = algorithm.isEmpty() || algorithm.compare("MD5", Qt::CaseInsensitive) == 0;
    return md5 && !realm.isEmpty() && !nonce.isEmpty() && !qop.isEmpty() && quotable(realm) && quotable(nonce)
        && quotable(opaque);
}

QByteArray digestResponse(const DigestChallenge &challenge, const DigestCredentials &credentials)
{
    const QByteArray ha1 = md5Hex(credentials.user + ':' + challenge.realm + ':' + credentials.password);
    const QByteArray ha2 = md5Hex(credentials.method + ':' + credentials.uri);
    const QByteArray nc = QByteArray::number(credentials.nonceCount, 16).rightJustified(8, '0');
    return md5Hex(ha1 + ':' + challenge.nonce + ':' + nc + ':' + credentials.cnonce + ':' + challenge.qop + ':'
                  + ha2);
}

QByteArray digestAuthorization(const DigestChallenge &challenge, const DigestCredentials &credentials)
{
    if (!quotable(credentials.user) || !quotable(credentials.uri))
        return {};
    const QByteArray nc = QByteArray::number(credentials.nonceCount, 16).rightJustified(8, '0');
    QByteArray value = "Digest username=\"" + credentials.user + "\", realm=\"" + challenge.realm + "\", qop=\""
        + challenge.qop + "\", algorithm=\"MD5\", uri=\"" + credentials.uri + "\", nonce=\"" + challenge.nonce
        + "\", nc=" + nc + ", cnonce=\"" + credentials.cnonce + "\", response=\""
        + digestResponse(challenge, credentials) + '"';
    if (!challenge.opaque.isEmpty())
        value += ", opaque=\"" + challenge.opaque + '"';
    return value;
}

QByteArray newClientNonce()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}
