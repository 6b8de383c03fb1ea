// Runs one receive pass of a profile's accounts and exits; tst_sendreceivekill kills it with
// SIGKILL at random moments of the download. Arguments: the profile, the CA file, and
// "dedupe" or "keep-duplicates" for the store's duplicate check.
#include "shell/SysVar.h"
#include "store/DM.h"
#include "mailflow/SendReceiveMail.h"

#include <QCoreApplication>
#include <QSslCertificate>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString profile = QString::fromLocal8Bit(argv[1]);
    TDM1 dm;
    dm.setMailPath(profile + "/Mails");
    dm.setSettingsPath(profile + "/Data");
    dm.setDoNotSaveDuplicates(qstrcmp(argv[3], "dedupe") == 0);
    dm.Start();
    TSendReceiveMail::Options options;
    options.DoSend = false;
    options.keyFilePath = profile + "/Passwords.key";
    options.extraCaCertificates = QSslCertificate::fromPath(QString::fromLocal8Bit(argv[2]), QSsl::Pem);
    options.timeoutMs = 10000;
    TSendReceiveMail worker(dm, options, nullptr, nullptr);
    worker.start();
    worker.wait();
    return worker.errorSeen() ? 1 : 0;
}
