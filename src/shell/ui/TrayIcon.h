#pragma once

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The notification-area icon: the Inbox's unread count as a number, a hint, a balloon
// after a run that brought mail, and a menu with "New mail" and "Exit". Does nothing
// where the desktop has no notification area.
class KorvoTrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit KorvoTrayIcon(QObject *parent = nullptr);
    ~KorvoTrayIcon() override;

    // What the data module calls whenever the Inbox's unread count may have changed.
    void Update(int inboxUnread, bool showBalloon);

    static QString numberText(int inboxUnread);
    static QString hintText(int inboxUnread);

    bool isAvailable() const { return m_icon != nullptr; }

signals:
    void newMailRequested();
    void exitRequested();

private:
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
};
