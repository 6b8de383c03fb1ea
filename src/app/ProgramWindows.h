#pragma once

#include "app/ServiceWiring.h"

#include <QObject>
#include <QSoundEffect>
#include <QStringList>

#include <memory>

class ContactStore;
class ReadingWindows;
class SignatureTextWindows;
class TDM1;
class TfrmMain;
class TransferHandOff;
struct Settings;

// The running program's windows and services put together over one data module: every
// subsystem's windows on the main window's hooks, the rule engine and spam defences, the
// send/receive worker with its hand-off to the windows, the tray icon following the Inbox,
// and the sound at the end of a run. The program and its end-to-end test build the same.
class ProgramWindows : public QObject
{
    Q_OBJECT
public:
    ProgramWindows(TfrmMain &frmMain, TDM1 &dm, Settings &settings);
    ~ProgramWindows() override;

    // The errors of loading the rules and the spam filter settings, to show once the main
    // window is up.
    const QStringList &serviceErrors() const { return m_serviceErrors; }
    TransferHandOff &handOff() { return *m_handOff; }
    ReadingWindows &readingWindows() { return *m_readingWindows; }
    ContactStore &contactStore() { return *m_contactStore; }
    void setClipboardWriter(ClipboardWriter writer) { m_services.setClipboardWriter(std::move(writer)); }

private:
    void connectDataModule();

    TfrmMain &m_frmMain;
    TDM1 &m_dm;
    Settings &m_settings;
    ServiceWiring m_services;
    QStringList m_serviceErrors;
    std::shared_ptr<TransferHandOff> m_handOff;
    ReadingWindows *m_readingWindows = nullptr;
    ContactStore *m_contactStore = nullptr;
    std::unique_ptr<SignatureTextWindows> m_signatureTexts;
    QSoundEffect m_runEndSound;
};
