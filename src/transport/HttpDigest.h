#pragma once

#include <QByteArray>

// RFC 2617 Digest authentication with MD5 and qop=auth.

// The 32 lower-case hexadecimal digits of the MD5 digest of data.
QByteArray md5Hex(const QByteArray &data);

// The parameters of a WWW-Authenticate challenge that the answer needs.
struct DigestChallenge
{
    QByteArray realm;
    QByteArray nonce;
    // "auth" when the server offers it among its qop options; empty otherwise.
    QByteArray qop;
    QByteArray opaque;
    QByteArray algorithm;

    // Reads a "Digest ..." challenge (quoted values may hold commas). False when it is not a
    // digest challenge or lacks what an answer with qop=auth needs.
    bool parse(const QByteArray &header);
};

struct DigestCredentials
{
    QByteArray user;
    QByteArray password;
    QByteArray method;
    QByteArray uri;
    QByteArray cnonce;
    quint32 nonceCount = 1;
};

// The request-digest of RFC 2617 §3.2.2.1 for qop=auth.
QByteArray digestResponse(const DigestChallenge &challenge, const DigestCredentials &credentials);

// The Authorization header value; opaque is returned as the challenge gave it.
QByteArray digestAuthorization(const DigestChallenge &challenge, const DigestCredentials &credentials);

// A client nonce of 128 bits from the system's cryptographic source, as hexadecimal digits.
QByteArray newClientNonce();
