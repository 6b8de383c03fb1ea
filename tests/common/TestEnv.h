// What a QtTest needs to talk to the loopback test servers (testenv/README.md): their ports,
// the throwaway CA to trust, the test users, a way to put messages into and list a user's
// mailbox on the test Dovecot, and the envelopes and messages the SMTP recorder received.
//
//     korvo::test::TestEnv env;
//     QVERIFY2(env.isValid(), qPrintable(env.errorString()));
//     socket.setSslConfiguration(env.sslConfiguration());
//     socket.connectToHostEncrypted(env.host(), env.port("imaps"));
//
// The test must declare the servers it uses: korvo_add_test(... FIXTURES dovecot smtp rbldnsd).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace korvo::test {

struct TestUser {
    QString name;
    QString password;
};

// One message on the test Dovecot, as `mailbox.py list` reports it.
struct MailboxMessage {
    qint64 uid = 0;
    QStringList flags;
    qint64 size = 0;
    QString messageId;
    QString subject;
};

// One message the SMTP recorder accepted.
struct SmtpRecord {
    QString id;
    QString mailFrom;
    QStringList rcptTos;
    QString authUser;   // empty when the client did not authenticate
    QString tls;        // "none", "starttls" or "implicit"
    quint16 port = 0;
    QString helo;
    QJsonObject envelope;  // everything recorded, including mail_options and rcpt_options
    QByteArray message;    // the bytes after DATA, dot-unstuffed, CRLF line ends
};

class TestEnv {
public:
    // Reads servers.json from $KORVO_TESTENV_DIR, or from the build tree when the test runs
    // outside CTest (the fixtures must have been started then, e.g. by ctest -R testenv_.*_setup).
    TestEnv()
    {
        QString dir = qEnvironmentVariable("KORVO_TESTENV_DIR");
#ifdef KORVO_BINARY_DIR
        if (dir.isEmpty())
            dir = QStringLiteral(KORVO_BINARY_DIR "/testenv/run");
#endif
        m_runDir = dir;
        QFile file(QDir(dir).filePath(QStringLiteral("servers.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("cannot read %1 (is the test missing FIXTURES in korvo_add_test?)")
                          .arg(file.fileName());
            return;
        }
        QJsonParseError parseError;
        m_servers = QJsonDocument::fromJson(file.readAll(), &parseError).object();
        if (parseError.error != QJsonParseError::NoError)
            m_error = QStringLiteral("%1: %2").arg(file.fileName(), parseError.errorString());
    }

    bool isValid() const { return !m_servers.isEmpty(); }
    // The error of the last call that failed (or of reading servers.json).
    QString errorString() const { return m_error; }
    QString runDir() const { return m_runDir; }

    QString host() const { return m_servers.value(QStringLiteral("host")).toString(); }
    // name: imap, imaps, pop3, pop3s, smtp, smtps, smtp_tls_required, dns.
    quint16 port(const QString &name) const
    {
        return quint16(m_servers.value(QStringLiteral("ports")).toObject().value(name).toInt());
    }

    QString caFile() const { return m_servers.value(QStringLiteral("ca_file")).toString(); }
    QList<QSslCertificate> caCertificates() const
    {
        return QSslCertificate::fromPath(caFile(), QSsl::Pem);
    }
    // The default configuration with the test CA as the only trusted root: peer and host name
    // are verified exactly as against a real server, and the system store is left alone.
    QSslConfiguration sslConfiguration() const
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(caCertificates());
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        return config;
    }

    // alice, bob and carol; carol's password holds a space, a quote, a backslash and a '%'.
    QList<TestUser> users() const
    {
        QList<TestUser> result;
        for (const QJsonValue &value : m_servers.value(QStringLiteral("users")).toArray()) {
            const QJsonObject user = value.toObject();
            result.append({user.value(QStringLiteral("name")).toString(),
                           user.value(QStringLiteral("password")).toString()});
        }
        return result;
    }
    TestUser user(const QString &name) const
    {
        for (const TestUser &user : users())
            if (user.name == name)
                return user;
        return {};
    }

    // A new Dovecot user with a random password and an empty mailbox that no other test
    // touches: tests that may run at the same time each take their own user.
    std::optional<TestUser> addUser(const QString &name)
    {
        const auto out = runMailbox({QStringLiteral("add-user"), name});
        if (!out)
            return std::nullopt;
        const QJsonObject user = QJsonDocument::fromJson(*out).object();
        return TestUser{user.value(QStringLiteral("name")).toString(),
                        user.value(QStringLiteral("password")).toString()};
    }

    // Appends `message` to `mailbox` of `user` (created when missing) over IMAP; flags are
    // IMAP flags such as "\\Seen \\Flagged". Returns the new message's UID.
    std::optional<qint64> putMessage(const QString &user, const QByteArray &message,
                                     const QString &mailbox = QStringLiteral("INBOX"),
                                     const QString &flags = {})
    {
        QStringList args{QStringLiteral("put"), user, QStringLiteral("--mailbox"), mailbox};
        if (!flags.isEmpty())
            args << QStringLiteral("--flags") << flags;
        args << QStringLiteral("-");
        const auto out = runMailbox(args, message);
        if (!out)
            return std::nullopt;
        return QJsonDocument::fromJson(*out).array().at(0).toInteger();
    }

    // Appends many messages in one IMAP session (one process instead of one per message).
    // Returns how many went in, or nullopt on failure.
    std::optional<qsizetype> putMessages(const QString &user, const QList<QByteArray> &messages,
                                         const QString &mailbox = QStringLiteral("INBOX"))
    {
        QTemporaryDir folder;
        if (!folder.isValid()) {
            m_error = QStringLiteral("no temporary folder for the messages");
            return std::nullopt;
        }
        QStringList args{QStringLiteral("put"), user, QStringLiteral("--mailbox"), mailbox};
        for (qsizetype i = 0; i < messages.size(); ++i) {
            QFile file(folder.filePath(QString::number(i) + QStringLiteral(".eml")));
            if (!file.open(QIODevice::WriteOnly) || file.write(messages.at(i)) != messages.at(i).size()) {
                m_error = QStringLiteral("cannot write ") + file.fileName();
                return std::nullopt;
            }
            args << file.fileName();
        }
        // A loaded machine appends a few messages a second at worst.
        const auto out = runMailbox(args, {}, 60000 + 500 * int(messages.size()));
        if (!out)
            return std::nullopt;
        return QJsonDocument::fromJson(*out).array().size();
    }

    std::optional<QList<MailboxMessage>> listMessages(const QString &user,
                                                      const QString &mailbox = QStringLiteral("INBOX"))
    {
        const auto out = runMailbox({QStringLiteral("list"), user, QStringLiteral("--mailbox"), mailbox});
        if (!out)
            return std::nullopt;
        QList<MailboxMessage> result;
        for (const QJsonValue &value : QJsonDocument::fromJson(*out).array()) {
            const QJsonObject m = value.toObject();
            MailboxMessage message;
            message.uid = m.value(QStringLiteral("uid")).toInteger();
            for (const QJsonValue &flag : m.value(QStringLiteral("flags")).toArray())
                message.flags.append(flag.toString());
            message.size = m.value(QStringLiteral("size")).toInteger();
            message.messageId = m.value(QStringLiteral("message_id")).toString();
            message.subject = m.value(QStringLiteral("subject")).toString();
            result.append(message);
        }
        return result;
    }

    // The full message as stored on the server.
    std::optional<QByteArray> fetchMessage(const QString &user, qint64 uid,
                                           const QString &mailbox = QStringLiteral("INBOX"))
    {
        return runMailbox({QStringLiteral("fetch"), user, QString::number(uid),
                           QStringLiteral("--mailbox"), mailbox});
    }

    // Deletes every message of one mailbox.
    bool clearMailbox(const QString &user, const QString &mailbox = QStringLiteral("INBOX"))
    {
        return runMailbox({QStringLiteral("clear"), user, QStringLiteral("--mailbox"), mailbox}).has_value();
    }

    // Empties INBOX and deletes every other mailbox of the user.
    bool resetUser(const QString &user)
    {
        return runMailbox({QStringLiteral("reset"), user}).has_value();
    }

    // Messages the SMTP recorder accepted from `user` (empty: from anyone; anonymousSmtpUser():
    // without AUTH), oldest first. The recorder keeps one folder per user: a test that sends
    // as a user of its own (addUser) sees only its own mail.
    QList<SmtpRecord> smtpMessages(const QString &user = {}) const
    {
        const QDir spool(smtpSpool());
        const QStringList folders = user.isEmpty()
            ? spool.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)
            : QStringList{user};
        QList<SmtpRecord> result;
        for (const QString &folder : folders) {
            const QDir dir(spool.filePath(folder));
            for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
                QFile meta(dir.filePath(name));
                if (!meta.open(QIODevice::ReadOnly))
                    continue;
                SmtpRecord record;
                record.envelope = QJsonDocument::fromJson(meta.readAll()).object();
                const QJsonObject &e = record.envelope;
                record.id = e.value(QStringLiteral("id")).toString();
                record.mailFrom = e.value(QStringLiteral("mail_from")).toString();
                for (const QJsonValue &rcpt : e.value(QStringLiteral("rcpt_tos")).toArray())
                    record.rcptTos.append(rcpt.toString());
                record.authUser = e.value(QStringLiteral("auth_user")).toString();
                record.tls = e.value(QStringLiteral("tls")).toString();
                record.port = quint16(e.value(QStringLiteral("port")).toInt());
                record.helo = e.value(QStringLiteral("helo")).toString();
                QFile body(dir.filePath(e.value(QStringLiteral("message_file")).toString()));
                if (body.open(QIODevice::ReadOnly))
                    record.message = body.readAll();
                result.append(record);
            }
        }
        // Ids start with the arrival time in nanoseconds.
        std::sort(result.begin(), result.end(),
                  [](const SmtpRecord &a, const SmtpRecord &b) { return a.id < b.id; });
        return result;
    }

    // Forgets what `user` sent; other users' recordings stay.
    void clearSmtpMessages(const QString &user) const
    {
        QDir dir(QDir(smtpSpool()).filePath(user));
        for (const QString &name : dir.entryList(QDir::Files))
            dir.remove(name);
    }
    static QString anonymousSmtpUser() { return QStringLiteral("_anonymous"); }
    QString smtpSpool() const { return m_servers.value(QStringLiteral("smtp_spool")).toString(); }
    // The HTTPMail server's folders: USER/inbox, USER/deleted, USER/sent, and requests.log.
    QString httpMailDir() const { return m_servers.value(QStringLiteral("httpmail_dir")).toString(); }
    // Apache's WebDAV folder behind Digest authentication: path, realm, user, files.
    QJsonObject apacheDav() const { return m_servers.value(QStringLiteral("apache_dav")).toObject(); }

    // Blacklist zone (bl.korvo.test) and NOERROR-without-address zone (nodata.korvo.test).
    QString dnsZone(const QString &which) const
    {
        return m_servers.value(QStringLiteral("dns_zones")).toObject().value(which).toString();
    }
    // Every query rbldnsd answered, one line each, so a test can check what was asked.
    QByteArray dnsQueryLog() const
    {
        QFile log(m_servers.value(QStringLiteral("dns_query_log")).toString());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private:
    std::optional<QByteArray> runMailbox(const QStringList &args, const QByteArray &input = {},
                                         int timeoutMs = 60000)
    {
        // The command and its user: file lists are long and would hide the reason.
        const QString what = args.mid(0, 2).join(QLatin1Char(' '));
        QProcess process;
        QStringList all{m_servers.value(QStringLiteral("mailbox_script")).toString(),
                        QStringLiteral("--servers"), QDir(m_runDir).filePath(QStringLiteral("servers.json"))};
        all += args;
        process.start(m_servers.value(QStringLiteral("python")).toString(), all);
        if (!process.waitForStarted()) {
            m_error = QStringLiteral("mailbox.py did not start: %1").arg(process.errorString());
            return std::nullopt;
        }
        if (!input.isEmpty())
            process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            m_error = QStringLiteral("mailbox.py %1 timed out").arg(what);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            m_error = QStringLiteral("mailbox.py %1 failed: %2")
                          .arg(what, QString::fromUtf8(process.readAllStandardError()));
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

    QString m_runDir;
    QJsonObject m_servers;
    QString m_error;
};

} // namespace korvo::test
