#pragma once

#include <QString>
#include <QStringList>

class ContactStore;
class ReadingWindows;
class TDM1;
class TfrmMain;
struct Settings;

// What opens a window for scripts/screenshot: the running program's pieces.
struct ScreenshotContext
{
    TfrmMain &frmMain;
    TDM1 &dm;
    Settings &settings;
    ReadingWindows &readingWindows;
    ContactStore &contacts;
};

// Every window scripts/screenshot can show, by object name: the one list that
// `scripts/screenshot --all` goes through. New windows join it in ScreenshotWindows.cpp.
QStringList screenshotWindowNames();

// Opens the named window once the event loop runs, as a person would reach it; windows
// the start-up shows by itself (the main window, the welcome wizard, the tip of the day)
// need nothing opened.
void openWindowForScreenshot(const ScreenshotContext &context, const QString &name);
