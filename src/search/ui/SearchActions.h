#pragma once

#include <functional>

class QLineEdit;
class TDM1;
class MailIndexer;
class TfrmMain;
struct Settings;

// The main window's "Find mail in folders" (a new find window each time), the full-text
// index kept up to date in the background, and the search box in the corner of the main
// window's menu bar, which fills "Search result" as the user types. openFolder opens a folder's
// window (the reading windows' hook). The objects live as long as the main window.
MailIndexer *installFind(TfrmMain &frmMain, TDM1 &dm, const Settings &settings,
                          std::function<void(int folderId)> openFolder);
