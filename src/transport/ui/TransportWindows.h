#pragma once

#include <QStringList>

#include <functional>
#include <memory>

struct PreviewHitNames;
class TransferHooks;
class TDM1;
class TfrmMain;
class TransferHandOff;
struct Settings;

// Puts the accounts windows and the transfer windows into the running program: the main
// window's Accounts command and account wizard (also the welcome wizard's), the transfer
// status window fed by every run's status, and the Preview Mail dialog that answers the
// worker's preview requests. The windows live as long as frmMain. With `hooksForRun` (the
// rules and spam defences a run gets) the explicit preview offers "Spam check".
void installTransportWindows(TfrmMain &frmMain, TDM1 &dm, const Settings &settings, TransferHandOff &handOff,
                             std::function<std::shared_ptr<TransferHooks>()> hooksForRun = {});

// The names of the blacklists (read from the table when a hit is shown) and of the spam
// filters (as set now) for the Preview Mail dialog's second status panel.
PreviewHitNames previewHitNamesOf(TDM1 &dm);

// The names transportScreenshotOpener opens, in the order scripts/screenshot --all shows them.
QStringList transportScreenshotWindows();

// What scripts/screenshot asks of these windows by name, shown as a person would see them:
// "frmAccountProps/PAGE" (the first account's properties on that page), "frmWizAccount/PAGE"
// (the wizard filled with sample values up to that page), "frmRxTxStatus" (the status window
// in the middle of a run) and "frmSelectMail" (Preview Mail with rows). Empty for other names.
std::function<void()> transportScreenshotOpener(const QString &name, TfrmMain &frmMain, TDM1 &dm,
                                                const Settings &settings);
