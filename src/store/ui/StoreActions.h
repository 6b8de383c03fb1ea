#pragma once

class QWidget;
class TDM1;
class TfrmMain;
struct Settings;

// The main window's database maintenance actions ("Optimize Database", "Rebuild database")
// carried out on the data module. The main window has asked the user and stopped its timer
// before either hook runs.
void installStoreActions(TfrmMain &frmMain, TDM1 &dm);

// Compacts and re-analyses both databases under a progress window with Cancel; waits for
// a send/receive run to end first, since the run writes to the tables being compacted.
// Errors are shown, not thrown.
void optimizeDatabaseWithProgress(TDM1 &dm, QWidget *parent);

// The settings the data module follows; call at start and after the options change.
void applyStoreSettings(TDM1 &dm, const Settings &settings);
