#pragma once

class TDM1;
class TfrmMain;
struct Settings;

// The main window's "Import" action: the import window, modal.
void installImport(TfrmMain &frmMain, TDM1 &dm, Settings &settings);
