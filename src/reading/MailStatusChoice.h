#pragma once

#include <QList>

#include <array>

// What the mail status dialog proposes and what the user changed: for each of the seven
// status bits a box that starts checked when more of the selected messages have the bit
// than not. Only boxes the user clicked are applied, so a bit the messages disagree on
// stays as each message has it unless the user says otherwise.
class MailStatusChoice
{
public:
    struct Box
    {
        int bit;
        const char *caption;
    };
    // In the dialog's order.
    static constexpr std::array<Box, 7> kBoxes{{{0x01, "Reply"},
                                                {0x02, "Forward"},
                                                {0x04, "Unread"},
                                                {0x08, "Virus"},
                                                {0x10, "Flag"},
                                                {0x20, "Spam"},
                                                {0x40, "Blacklist"}}};

    explicit MailStatusChoice(const QList<int> &statuses);

    bool isChecked(int bit) const { return (m_checked & bit) != 0; }
    bool isChanged(int bit) const { return (m_changed & bit) != 0; }
    // A click on a box: its new state, and it counts as changed from now on.
    void setChecked(int bit, bool checked);
    bool hasChanges() const { return m_changed != 0; }

    // The bits to set and to clear on every selected message.
    int bitsToSet() const { return m_changed & m_checked; }
    int bitsToClear() const { return m_changed & ~m_checked; }

private:
    int m_checked = 0;
    int m_changed = 0;
};
