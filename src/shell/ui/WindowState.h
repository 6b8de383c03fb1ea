#pragma once

#include <QString>

class QWidget;

// Keeps a window's placement in WinPos.ini of the profile folder, in the section named after
// the window's class: position, size and maximised state, the sizes of each named splitter and
// the columns (widths, order, sort) of each named list. Restores them now, so call it once the
// window has its children and before it is shown; saves them whenever the window is hidden or
// closed. A value that does not fit (a damaged file, a screen that is gone, a list that gained
// columns) leaves that part as the window made it.
void keepWindowState(QWidget *window, const QString &profileFolder);

void restoreWindowState(QWidget *window, const QString &profileFolder);
void saveWindowState(const QWidget *window, const QString &profileFolder);
