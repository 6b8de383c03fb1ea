#include "shell/ui/MainThreadClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSemaphore>
#include <QThread>

#include <memory>

bool putOnClipboardFromMainThread(const QString &text, const std::function<bool()> &stop)
{
    QCoreApplication *app = QCoreApplication::instance();
    auto *gui = qobject_cast<QGuiApplication *>(app);
    if (!gui)
        return false;
    if (QThread::currentThread() == app->thread()) {
        QGuiApplication::clipboard()->setText(text);
        return true;
    }
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(app, [text, done] {
        QGuiApplication::clipboard()->setText(text);
        done->release();
    }, Qt::QueuedConnection);
    while (!done->tryAcquire(1, 100)) {
        if (stop && stop())
            return false;
    }
    return true;
}
