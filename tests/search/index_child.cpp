// Builds the full-text index of a mail store again and again until it is killed;
// tst_mailindex kills it at random moments.
#include "search/MailIndex.h"
#include "search/MailIndexer.h"
#include "store/DM.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    TDM1 dm;
    dm.setMailPath(QString::fromLocal8Bit(argv[1]));
    dm.setSettingsPath(QString::fromLocal8Bit(argv[2]));
    dm.Start();
    MailIndex index(dm.mailPath());
    bool announced = false;
    for (;;) {
        index.discard();
        index.open();
        MailIndexSync::syncAll(dm, index, [&announced](int, int) {
            if (!announced) {
                std::puts("started");
                std::fflush(stdout);
                announced = true;
            }
            return true;
        });
    }
}
