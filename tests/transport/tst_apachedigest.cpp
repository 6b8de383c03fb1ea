// The HTTP client against Apache (mod_auth_digest, mod_dav): a real server's Digest check and
// its chunked multistatus answers.
#include "common/TestEnv.h"

#include "transport/HttpClient.h"
#include "transport/HttpDigest.h"
#include "transport/HttpMailListing.h"

#include <QtTest>

using korvo::test::TestEnv;

// initTestCase() fills the URL and the login once from the environment, and the tests send with
// them through propfind().
class tst_apachedigest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void digestLogin_data();
    void digestLogin();
    void chunkedMultistatusReadInFull();

private:
    // A PROPFIND of the DAV folder, answered with a Digest challenge first.
    bool propfind(HttpClient &client, const QByteArray &password, const QByteArray &depth);

    TestEnv m_env;
    QString m_url;
    QByteArray m_user;
    QByteArray m_password;
};

void tst_apachedigest::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    const QJsonObject dav = m_env.apacheDav();
    m_url = QStringLiteral("http://%1:%2%3").arg(m_env.host()).arg(m_env.port(QStringLiteral("apache")))
                .arg(dav.value(QStringLiteral("path")).toString());
    m_user = dav.value(QStringLiteral("user")).toString().toUtf8();
    // The Apache entry gives the user's name, and the password is looked up in the list of users
    // by that name; without a match the check below stops the run.
    for (const korvo::test::TestUser &user : m_env.users())
        if (user.name.toUtf8() == m_user)
            m_password = user.password.toUtf8();
    QVERIFY(!m_password.isEmpty());
}

// True means that the second request got an answer, not that the login was accepted: a 401 to a
// wrong password also returns true, and the caller reads the status. False means no answer, no 401
// at first or an unreadable challenge.
bool tst_apachedigest::propfind(HttpClient &client, const QByteArray &password, const QByteArray &depth)
{
    const QByteArray body = "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getcontentlength/>"
                            "</D:prop></D:propfind>";
    auto prepare = [&] {
        client.setUrl(m_url);
        client.setMethod(HttpMethod::Propfind);
        client.setBody(body);
        client.addHeader("Depth", depth);
        client.addHeader("Content-Type", "text/xml");
    };
    prepare();
    if (!client.execute() || client.statusCode() != 401)
        return false;
    DigestChallenge challenge;
    if (!challenge.parse(client.response().headers.value("WWW-Authenticate")))
        return false;
    prepare();
    // The digest covers method and target, so both must match the request line. The count is 1
    // because the server's nonce is used for the first time.
    client.setAuthorization(digestAuthorization(
        challenge, {m_user, password, "PROPFIND", client.url().target().toUtf8(), newClientNonce(), 1}));
    return client.execute();
}

void tst_apachedigest::digestLogin_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<int>("status");
    QTest::newRow("right password") << true << 207;
    QTest::newRow("wrong password") << false << 401;
}

void tst_apachedigest::digestLogin()
{
    QFETCH(bool, rightPassword);
    HttpClient client;
    QVERIFY2(propfind(client, rightPassword ? m_password : m_password + "x", "0"), qPrintable(client.errorText()));
    QTEST(client.statusCode(), "status");
}

void tst_apachedigest::chunkedMultistatusReadInFull()
{
    HttpClient client;
    QVERIFY2(propfind(client, m_password, "1"), qPrintable(client.errorText()));
    QCOMPARE(client.statusCode(), 207);
    // Makes sure the answer really came in chunks, as a body with a length would not test their
    // reading.
    QCOMPARE(client.response().headers.value("Transfer-Encoding"), QByteArray("chunked"));
    QList<HttpMailMessage> members;
    QString error;
    QVERIFY2(parseHttpMailMessages(client.response().body, QDateTime::currentDateTime(), members, error),
             qPrintable(error));
    // The folder itself, then every file in it.
    const int files = m_env.apacheDav().value(QStringLiteral("files")).toInt();
    QCOMPARE(members.size(), files + 1);
    // Apache lists the files in directory order: each must be there, with its size.
    QSet<QString> names;
    for (const HttpMailMessage &member : std::as_const(members)) {
        // The part after the last slash: a folder's href ends in a slash and gives an empty name,
        // and such a member may have no size.
        names.insert(member.href.section(QLatin1Char('/'), -1));
        QVERIFY(member.href.endsWith(QLatin1Char('/')) || member.size > 0);
    }
    // Numbers run from 0 with four digits, so n = 7 looks for message-0007.eml.
    for (int n = 0; n < files; ++n)
        QVERIFY(names.contains(QStringLiteral("message-%1.eml").arg(n, 4, 10, QLatin1Char('0'))));
}

QTEST_GUILESS_MAIN(tst_apachedigest)
#include "tst_apachedigest.moc"
