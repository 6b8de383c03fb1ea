/*
 * Decides when a viewed message counts as read: focusChanged either returns the message just left
 * or arms a deadline, which msUntilDue reports and takeDue collects.
 */
#include "reading/MarkReadTracker.h"

#include <algorithm>
#include <utility>

MarkReadTracker::MarkReadTracker(Mode mode, int delayMs, std::function<qint64()> clock)
    : m_mode(mode), m_delayMs(std::max(0, delayMs)), m_clock(std::move(clock))
{
}

MarkReadTracker::Mode MarkReadTracker::modeOf(bool markReadNext, bool markReadManually)
{
    if (markReadNext)
        return Mode::Next;
    return markReadManually ? Mode::Manual : Mode::AfterDelay;
}

qint64 MarkReadTracker::focusChanged(qint64 messageId, bool unread, bool plainMove)
{
    // Focusing the same message again neither restarts its deadline nor forgets that it was marked
    // unread by hand.
    if (messageId == m_focused)
        return NoMessage;
    qint64 left = NoMessage;
    if (m_mode == Mode::Next && m_focused != NoMessage && !m_unreadByHand)
        left = m_focused;
    m_focused = messageId;
    m_unreadByHand = false;
    // Moving on before the deadline cancels it, so takeDue won't return the message left behind.
    m_pending = NoMessage;
    if (m_mode == Mode::AfterDelay && messageId != NoMessage && unread && plainMove) {
        m_pending = messageId;
        m_dueAt = m_clock() + m_delayMs;
    }
    return left;
}

void MarkReadTracker::markedUnreadByHand()
{
    m_unreadByHand = true;
    if (m_pending == m_focused)
        m_pending = NoMessage;
}

qint64 MarkReadTracker::msUntilDue() const
{
    if (m_pending == NoMessage)
        return -1;
    // Overdue gives 0, since -1 means nothing is pending; a 1000 ms delay after 300 ms gives 700.
    return std::max<qint64>(0, m_dueAt - m_clock());
}

qint64 MarkReadTracker::takeDue()
{
    if (m_pending == NoMessage || m_clock() < m_dueAt)
        return NoMessage;
    // Clearing the pending id makes a deadline fire only once.
    return std::exchange(m_pending, NoMessage);
}
