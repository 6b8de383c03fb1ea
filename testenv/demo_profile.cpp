// Writes a new KorvoMail profile with one account, "Demo", that reads over IMAP and sends over
// SMTP with a login, both over TLS.
//
//     korvo_demo_profile PROFILE_FOLDER USER PASSWORD [SERVERS_JSON]
//
// With the servers.json of a test run the account uses the loopback test Dovecot and SMTP
// recorder, their certificate (signed by the run's throwaway CA) trusted for the account as the
// "Trust this certificate" answer would, and mail is fetched as soon as the program starts
// (scripts/demo). Without it the account names 127.0.0.1 on the usual ports and nothing is
// fetched (the account windows of scripts/screenshot).
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/DM.h"
#include "transport/AccountData.h"
#include "transport/CertificatePins.h"
#include "transport/PasswordProtector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: %s PROFILE_FOLDER USER PASSWORD [SERVERS_JSON]\n", qPrintable(args.value(0)));
        return 2;
    }
    const QString profileFolder = args.at(1);
    const QString user = args.at(2);
    const QString password = args.at(3);
    const bool testServers = args.size() == 5;
    QString host = QStringLiteral("127.0.0.1");
    quint16 imaps = 993;
    quint16 smtps = 465;
    QList<QSslCertificate> chain;
    if (testServers) {
        QFile serversFile(args.at(4));
        if (!serversFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(4)));
            return 1;
        }
        const QJsonObject servers = QJsonDocument::fromJson(serversFile.readAll()).object();
        host = servers.value(QStringLiteral("host")).toString();
        const QJsonObject ports = servers.value(QStringLiteral("ports")).toObject();
        imaps = quint16(ports.value(QStringLiteral("imaps")).toInt());
        smtps = quint16(ports.value(QStringLiteral("smtps")).toInt());
        const QString serverCertificate = QFileInfo(servers.value(QStringLiteral("ca_file")).toString())
                                              .dir()
                                              .filePath(QStringLiteral("server.pem"));
        chain = QSslCertificate::fromPath(serverCertificate, QSsl::Pem);
        if (host.isEmpty() || !imaps || !smtps || chain.isEmpty()) {
            std::fprintf(stderr, "%s does not name the servers and their certificate\n", qPrintable(args.at(4)));
            return 1;
        }
    }

    try {
        Settings settings;
        settings.profileFolder = profileFolder;
        LoadSettings(settings);
        writeSettingBool(settings, QStringLiteral("Receive"), QStringLiteral("DownloadOnStartup"), testServers);
        writeSettingBool(settings, QStringLiteral("Receive"), QStringLiteral("PreviewMail"), false);
        writeSettingBool(settings, QStringLiteral("General"), QStringLiteral("ShowTipOfDay"), false);
        // The corpus is written to many addresses, which the spam filters hold against it: the
        // demo keeps mail judged spam in the Inbox, marked, as the welcome wizard's "Keep" does.
        writeSettingInteger(settings, QStringLiteral("SPAM"), QStringLiteral("Action"), 0);
        LoadSettings(settings);

        TDM1 dm;
        dm.setSettingsPath(settings.Database.SettingsPath);
        dm.setMailPath(settings.Database.MailPath);
        dm.Start();
        AccountRecord account;
        account.name = QStringLiteral("Demo");
        account.userName = QStringLiteral("Demo User");
        account.userMailAddress = user + QStringLiteral("@example.org");
        account.serverType = QStringLiteral("IMAP");
        account.pop3 = host;
        account.pop3Account = user;
        account.pop3Password = password;
        account.incomingSecurity = SecurityMode::Tls;
        account.incomingPort = imaps;
        account.smtp = host;
        account.smtpAuthentication = true;
        account.smtpUsername = user;
        account.smtpPassword = password;
        account.outgoingSecurity = SecurityMode::Tls;
        account.outgoingPort = smtps;
        account.isDefault = true;
        PasswordProtector protector(settings.profileFolder + PasswordProtector::defaultKeyFileName());
        saveAccount(dm.settingsConnection(), account, protector);
        for (const quint16 port : {imaps, smtps})
            if (testServers)
                saveCertificatePin(dm.settingsConnection(), account.name, UntrustedCertificate{host, port, chain, {}});
    } catch (const KorvoError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
