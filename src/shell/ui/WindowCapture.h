#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Saves a PNG of the window with the given object name once it has been on screen for a
// moment: what scripts/screenshot asks for through KORVOMAIL_SCREENSHOT_WINDOW and
// KORVOMAIL_SCREENSHOT_FILE. Modal dialogs do not stop it. "window/child" takes the window
// once its child of that name (a page) is visible.
class WindowCapture : public QObject
{
    Q_OBJECT
public:
    WindowCapture(const QString &objectName, const QString &path, QObject *parent = nullptr);

private:
    void Poll();

    QString m_objectName;
    QString m_path;
    QTimer m_timer;
    int m_visibleTicks = 0;
};
