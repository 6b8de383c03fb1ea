// Writes a new KorvoMail profile whose one account reads and sends through the loopback test
// servers: IMAP over TLS to the test Dovecot, SMTP over TLS with a login to the SMTP recorder,
// the servers' certificate (signed by the run's throwaway CA) trusted for that account as the
// "Trust this certificate" answer would, and mail fetched as soon as the program starts.
//
//     korvo_demo_profile SERVERS_JSON PROFILE_FOLDER USER PASSWORD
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
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: %s SERVERS_JSON PROFILE_FOLDER USER PASSWORD\n", qPrintable(args.value(0)));
        return 2;
    }
    QFile serversFile(args.at(1));
    if (!serversFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QJsonObject servers = QJsonDocument::fromJson(serversFile.readAll()).object();
    const QString host = servers.value(QStringLiteral("host")).toString();
    const QJsonObject ports = servers.value(QStringLiteral("ports")).toObject();
    const quint16 imaps = quint16(ports.value(QStringLiteral("imaps")).toInt());
    const quint16 smtps = quint16(ports.value(QStringLiteral("smtps")).toInt());
    const QString serverCertificate =
        QFileInfo(servers.value(QStringLiteral("ca_file")).toString()).dir().filePath(QStringLiteral("server.pem"));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(serverCertificate, QSsl::Pem);
    if (host.isEmpty() || !imaps || !smtps || chain.isEmpty()) {
        std::fprintf(stderr, "%s does not name the servers and their certificate\n", qPrintable(args.at(1)));
        return 1;
    }

    try {
        Settings settings;
        settings.profileFolder = args.at(2);
        LoadSettings(settings);
        WriteSettingBool(settings, QStringLiteral("Receive"), QStringLiteral("DownloadOnStartup"), true);
        WriteSettingBool(settings, QStringLiteral("Receive"), QStringLiteral("PreviewMail"), false);
        WriteSettingBool(settings, QStringLiteral("General"), QStringLiteral("ShowTipOfDay"), false);
        // The corpus is written to many addresses, which the spam filters hold against it: the
        // demo keeps mail judged spam in the Inbox, marked, as the welcome wizard's "Keep" does.
        WriteSettingInteger(settings, QStringLiteral("SPAM"), QStringLiteral("Action"), 0);
        LoadSettings(settings);

        TDM1 dm;
        dm.setSettingsPath(settings.Database.SettingsPath);
        dm.setMailPath(settings.Database.MailPath);
        dm.Start();
        TAccountRecord account;
        account.name = QStringLiteral("Demo");
        account.userName = QStringLiteral("Demo User");
        account.userMailAddress = args.at(3) + QStringLiteral("@example.org");
        account.serverType = QStringLiteral("IMAP");
        account.pop3 = host;
        account.pop3Account = args.at(3);
        account.pop3Password = args.at(4);
        account.incomingSecurity = SecurityMode::Tls;
        account.incomingPort = imaps;
        account.smtp = host;
        account.smtpAuthentication = true;
        account.smtpUsername = args.at(3);
        account.smtpPassword = args.at(4);
        account.outgoingSecurity = SecurityMode::Tls;
        account.outgoingPort = smtps;
        account.isDefault = true;
        PasswordProtector protector(settings.profileFolder + PasswordProtector::defaultKeyFileName());
        SaveAccount(dm.settingsConnection(), account, protector);
        for (const quint16 port : {imaps, smtps})
            SaveCertificatePin(dm.settingsConnection(), account.name, UntrustedCertificate{host, port, chain, {}});
    } catch (const KorvoError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
