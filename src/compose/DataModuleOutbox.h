#pragma once

#include "compose/OutgoingQueue.h"

class TDM1;

// The Outbox of the data module, as queueing uses it.
class DataModuleOutbox : public OutboxStore
{
public:
    explicit DataModuleOutbox(TDM1 &dm) : m_dm(dm) {}

    QString outboxDirectory() override;
    qint64 addOutboxMessage(const QString &filePath, const OutboxEntry &entry) override;
    int OutboxCount() override;
    bool startSendOnly() override;

private:
    int outboxId() const;

    TDM1 &m_dm;
};
