/*
 * Seeds each box by majority, then lets clicks override it.
 */
#include "reading/MailStatusChoice.h"

MailStatusChoice::MailStatusChoice(const QList<int> &statuses)
{
    for (const Box &box : kBoxes) {
        qsizetype with = 0;
        for (const int status : statuses)
            with += (status & box.bit) != 0;
        // A tie stays unchecked: 2 of 4 fails 2 > 2.
        if (with > statuses.size() - with)
            m_checked |= box.bit;
    }
}

void MailStatusChoice::setChecked(int bit, bool checked)
{
    // Stays set even when a second click restores the box.
    m_changed |= bit;
    if (checked)
        m_checked |= bit;
    else
        m_checked &= ~bit;
}
