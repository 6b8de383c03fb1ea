#pragma once

#include <QString>

#include <functional>

// Puts the text on the desktop's clipboard from the main thread and returns once it is
// there. Any thread may call it: another thread waits for the main thread to take it,
// looking at stop() every tenth of a second, and gives up (false) when stop() turns true,
// so a run being stopped never waits on a main thread that is waiting for the run.
bool putOnClipboardFromMainThread(const QString &text, const std::function<bool()> &stop);
