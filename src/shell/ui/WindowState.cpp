#include "shell/ui/WindowState.h"

#include "shell/IniFile.h"
#include "shell/SysVar.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

QString sectionOf(const QWidget *window)
{
    return QString::fromLatin1(window->metaObject()->className());
}

QString splitterKey(const QSplitter *splitter)
{
    return QStringLiteral("Splitter.") + splitter->objectName();
}

QString columnsKey(const QAbstractItemView *view)
{
    return QStringLiteral("Columns.") + view->objectName();
}

// The column header of a list view, or null for a view without columns (a plain list).
QHeaderView *HeaderOf(QAbstractItemView *view)
{
    if (auto *tree = qobject_cast<QTreeView *>(view))
        return tree->header();
    if (auto *table = qobject_cast<QTableView *>(view))
        return table->horizontalHeader();
    return nullptr;
}

bool onSomeScreen(const QPoint &topLeft)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&](const QScreen *s) { return s->availableGeometry().contains(topLeft); });
}

void restoreGeometry(QWidget *window, const IniFile &ini, const QString &section)
{
    const int width = ini.readInteger(section, QStringLiteral("Width"), 0);
    const int height = ini.readInteger(section, QStringLiteral("Height"), 0);
    if (width > 0 && height > 0) {
        QSize size(width, height);
        if (const QScreen *screen = window->screen())
            size = size.boundedTo(screen->availableGeometry().size());
        window->resize(size.expandedTo(window->minimumSize()));
    }
    const QPoint topLeft(ini.readInteger(section, QStringLiteral("Left"), INT_MIN),
                         ini.readInteger(section, QStringLiteral("Top"), INT_MIN));
    if (topLeft.x() != INT_MIN && topLeft.y() != INT_MIN && onSomeScreen(topLeft))
        window->move(topLeft);
    if (ini.readBool(section, QStringLiteral("Maximized"), false))
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void restoreSplitter(QSplitter *splitter, const IniFile &ini, const QString &section)
{
    const QStringList parts = ini.readString(section, splitterKey(splitter), QString()).split(QLatin1Char(','));
    if (parts.size() != splitter->count())
        return;
    QList<int> sizes;
    for (const QString &part : parts) {
        bool ok = false;
        const int size = part.trimmed().toInt(&ok);
        if (!ok || size < 0)
            return;
        sizes << size;
    }
    splitter->setSizes(sizes);
}

void restoreColumns(QAbstractItemView *view, const IniFile &ini, const QString &section)
{
    QHeaderView *header = HeaderOf(view);
    const QByteArray state = QByteArray::fromBase64(ini.readString(section, columnsKey(view), QString()).toLatin1());
    if (!header || !header->model() || state.isEmpty())
        return;
    const QByteArray before = header->saveState();
    // A state saved for another set of columns would hide or misplace some of them.
    if (!header->restoreState(state) || header->count() != header->model()->columnCount())
        header->restoreState(before);
}

template <typename T>
QList<T *> namedChildren(const QWidget *window)
{
    QList<T *> named;
    for (T *child : window->findChildren<T *>())
        if (!child->objectName().isEmpty())
            named << child;
    return named;
}

class WindowStateKeeper : public QObject
{
public:
    WindowStateKeeper(QWidget *window, const QString &profileFolder)
        : QObject(window), m_profileFolder(profileFolder)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched == parent())
            saveWindowState(static_cast<QWidget *>(watched), m_profileFolder);
        return false;
    }

private:
    QString m_profileFolder;
};

} // namespace

void restoreWindowState(QWidget *window, const QString &profileFolder)
{
    IniFile ini(profileFolder + QLatin1String(WindowStateFileName));
    if (!ini.load())
        return;
    const QString section = sectionOf(window);
    restoreGeometry(window, ini, section);
    for (QSplitter *splitter : namedChildren<QSplitter>(window))
        restoreSplitter(splitter, ini, section);
    for (QAbstractItemView *view : namedChildren<QAbstractItemView>(window))
        restoreColumns(view, ini, section);
}

void saveWindowState(const QWidget *window, const QString &profileFolder)
{
    IniFile ini(profileFolder + QLatin1String(WindowStateFileName));
    // The placement is a convenience: a file that cannot be read or written is left alone
    // rather than reported.
    if (!ini.load())
        return;
    const QString section = sectionOf(window);
    const bool maximized = window->isMaximized();
    ini.writeBool(section, QStringLiteral("Maximized"), maximized);
    if (!maximized) {
        const QRect frame = window->frameGeometry();
        ini.writeInteger(section, QStringLiteral("Left"), frame.left());
        ini.writeInteger(section, QStringLiteral("Top"), frame.top());
        ini.writeInteger(section, QStringLiteral("Width"), window->width());
        ini.writeInteger(section, QStringLiteral("Height"), window->height());
    }
    for (const QSplitter *splitter : namedChildren<QSplitter>(window)) {
        QStringList sizes;
        for (int size : splitter->sizes())
            sizes << QString::number(size);
        ini.writeString(section, splitterKey(splitter), sizes.join(QLatin1Char(',')));
    }
    for (QAbstractItemView *view : namedChildren<QAbstractItemView>(window))
        if (const QHeaderView *header = HeaderOf(view))
            ini.writeString(section, columnsKey(view), QString::fromLatin1(header->saveState().toBase64()));
    ini.save();
}

void keepWindowState(QWidget *window, const QString &profileFolder)
{
    restoreWindowState(window, profileFolder);
    new WindowStateKeeper(window, profileFolder);
}
