#include "shell/ui/WindowCapture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

constexpr int PollMs = 200;
constexpr int SettleTicks = 5; // let the window paint before it is taken

} // namespace

WindowCapture::WindowCapture(const QString &objectName, const QString &path, QObject *parent)
    : QObject(parent), m_objectName(objectName), m_path(path)
{
    connect(&m_timer, &QTimer::timeout, this, &WindowCapture::Poll);
    m_timer.start(PollMs);
}

void WindowCapture::Poll()
{
    // "window/child": the window, once the child (a page) is shown in it.
    const QString windowName = m_objectName.section(u'/', 0, 0);
    const QString childName = m_objectName.section(u'/', 1);
    QWidget *found = nullptr;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->objectName() != windowName || !widget->isVisible())
            continue;
        if (childName.isEmpty()) {
            found = widget;
            break;
        }
        const auto *child = widget->findChild<QWidget *>(childName);
        if (child && child->isVisible()) {
            found = widget;
            break;
        }
    }
    if (!found) {
        m_visibleTicks = 0;
        return;
    }
    // Windows that came up after it (the folder windows of the start-up) must not cover it.
    if (found->isWindow())
        found->raise();
    if (++m_visibleTicks < SettleTicks)
        return;
    m_timer.stop();

    // On a real screen take what is shown there (other windows on top included);
    // without one, the widget's own rendering.
    QPixmap pixmap;
    QScreen *screen = found->screen();
    if (found->isWindow() && screen && QGuiApplication::platformName() != QLatin1String("offscreen"))
        pixmap = screen->grabWindow(0, found->frameGeometry().x(), found->frameGeometry().y(),
                                    found->frameGeometry().width(), found->frameGeometry().height());
    if (pixmap.isNull())
        pixmap = found->grab();

    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly) && pixmap.save(&file, "PNG"))
        file.commit();
}
