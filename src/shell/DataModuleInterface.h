#pragma once

// What the shell needs of the data module `TDM1`. The mail store implements it and
// main() hands the instance to the application controller; until a data module is set,
// the controller starts no run and assumes an empty store.
class IDataModule
{
public:
    virtual ~IDataModule() = default;

    // Starts a send/receive run; ignored while one is in progress.
    virtual void StartTransfer(bool send, bool receive, bool previewOnly, bool previewFirst,
                               bool showStatus) = 0;
    virtual bool transferRunning() = 0;
    // Asks a running send/receive run to stop and returns once its thread has ended, so
    // nothing the run uses is freed under it. Returns at once when no run exists.
    virtual void stopTransferAndWait() = 0;
    virtual int accountCount() = 0;
    virtual int inboxUnreadCount() = 0;
    // Deletes the rows of Deleted Items and then its "*.kvf" files; other files stay.
    virtual void emptyDeletedItems() = 0;
};
