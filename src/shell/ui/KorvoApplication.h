#pragma once

#include <QApplication>

#include <functional>

// The application object. An exception that escapes an event handler ends up here and
// goes to the crash handler (the report and the offer to mail it) instead of ending the
// program; the program goes on.
class KorvoApplication : public QApplication
{
    Q_OBJECT
public:
    KorvoApplication(int &argc, char **argv);

    void setCrashHandler(std::function<void(const QString &report)> handler)
    {
        m_crashHandler = std::move(handler);
    }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void Report(const QString &what, QObject *receiver);

    std::function<void(const QString &)> m_crashHandler;
    bool m_reporting = false;
};
