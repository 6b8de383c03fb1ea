#include "shell/ui/KorvoApplication.h"

#include "shell/CrashReport.h"
#include "shell/KorvoError.h"

#include <QDebug>

#include <exception>

KorvoApplication::KorvoApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("KorvoMail"));
    setApplicationVersion(QStringLiteral(KORVO_VERSION));
}

bool KorvoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const KorvoError &e) {
        Report(e.message(), receiver);
    } catch (const std::exception &e) {
        Report(QString::fromLocal8Bit(e.what()), receiver);
    } catch (...) {
        Report(QStringLiteral("Unknown exception"), receiver);
    }
    return false;
}

void KorvoApplication::Report(const QString &what, QObject *receiver)
{
    qWarning().noquote() << "Unhandled exception:" << what;
    // A failure while the report is on screen is logged only, not reported again.
    if (m_reporting || !m_crashHandler)
        return;
    m_reporting = true;
    const QString where = receiver ? QString::fromLatin1(receiver->metaObject()->className())
                                         + QLatin1Char(' ') + receiver->objectName()
                                   : QString();
    try {
        m_crashHandler(buildCrashReport(what, where));
    } catch (...) {
    }
    m_reporting = false;
}
