#pragma once

class TDM1;
class TfrmMain;
class TransferHandOff;
struct Settings;

// Puts the accounts windows and the transfer windows into the running program: the main
// window's Accounts command and account wizard (also the welcome wizard's), the transfer
// status window fed by every run's status, and the Preview Mail dialog that answers the
// worker's preview requests. The windows live as long as frmMain.
void InstallTransportWindows(TfrmMain &frmMain, TDM1 &dm, const Settings &settings, TransferHandOff &handOff);
