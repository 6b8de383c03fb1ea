#include "shell/ui/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

constexpr int BalloonMs = 60000;
constexpr int IconSize = 32;

QIcon numberedIcon(const QString &number)
{
    QPixmap pixmap = QIcon::fromTheme(QStringLiteral("mail-unread"),
                                      QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon))
                         .pixmap(IconSize, IconSize);
    if (!number.isEmpty()) {
        QPainter painter(&pixmap);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(IconSize / 2);
        painter.setFont(font);
        const QRect badge(IconSize / 3, IconSize / 2, IconSize * 2 / 3, IconSize / 2);
        painter.fillRect(badge, QColor(200, 30, 30));
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, number);
    }
    return QIcon(pixmap);
}

} // namespace

KorvoTrayIcon::KorvoTrayIcon(QObject *parent)
    : QObject(parent)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_menu = new QMenu;
    QAction *newMail = m_menu->addAction(QStringLiteral("New mail"));
    newMail->setObjectName(QStringLiteral("trayNewMail"));
    connect(newMail, &QAction::triggered, this, &KorvoTrayIcon::newMailRequested);
    QAction *exit = m_menu->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("trayExit"));
    connect(exit, &QAction::triggered, this, &KorvoTrayIcon::exitRequested);

    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu);
    Update(0, false);
    m_icon->show();
}

KorvoTrayIcon::~KorvoTrayIcon()
{
    delete m_menu;
}

QString KorvoTrayIcon::numberText(int inboxUnread)
{
    if (inboxUnread <= 0)
        return {};
    return inboxUnread >= 100 ? QStringLiteral("99") : QString::number(inboxUnread);
}

QString KorvoTrayIcon::hintText(int inboxUnread)
{
    if (inboxUnread <= 0)
        return QStringLiteral("Korvo Mail");
    return QStringLiteral("%1: You have %2 unread mails in the inbox.")
        .arg(QStringLiteral("Korvo Mail"))
        .arg(inboxUnread);
}

void KorvoTrayIcon::Update(int inboxUnread, bool showBalloon)
{
    if (!m_icon)
        return;
    m_icon->setIcon(numberedIcon(numberText(inboxUnread)));
    m_icon->setToolTip(hintText(inboxUnread));
    if (showBalloon && inboxUnread > 0)
        m_icon->showMessage(QStringLiteral("New mail"),
                            QStringLiteral("You have %1 unread mails in the inbox.").arg(inboxUnread),
                            QSystemTrayIcon::Information, BalloonMs);
}
