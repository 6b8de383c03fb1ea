#pragma once

class TDM1;
class TfrmMain;
struct Settings;

// The main window's "Backup..." and "Restore backup..." actions.
void installBackup(TfrmMain &frmMain, TDM1 &dm, Settings &settings);
