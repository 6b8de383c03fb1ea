#pragma once

#include <QtGlobal>

#include <functional>

// When a message shown in a folder window's list becomes read. Three modes, from the
// settings MailView/MarkReadNext, MailView/MarkReadMan and MailView/MarkReadAfterXSeconds:
// - Next: the message the focus leaves becomes read (unless it was marked unread by hand);
// - Manual: only "Mark as read" marks it;
// - AfterDelay: a message selected by a plain move becomes read after the delay, unless the
//   focus went elsewhere meanwhile.
// Every decision names the message it is about, so a late timer never marks the row that
// happens to be current. The clock is injected (milliseconds, only differences count).
class MarkReadTracker
{
public:
    enum class Mode { Next, Manual, AfterDelay };
    static constexpr qint64 NoMessage = -1;

    MarkReadTracker(Mode mode, int delayMs, std::function<qint64()> clock);

    // Next wins over Manual, as the options dialog offers them; with both off, the delay.
    static Mode modeOf(bool markReadNext, bool markReadManually);

    Mode mode() const { return m_mode; }

    // The focus moved to a message (NoMessage: to no row). `unread`: that message is unread.
    // `plainMove`: a click or cursor key, not a selection extended with Shift or Ctrl.
    // Returns the message to mark read now (the one the focus left), or NoMessage.
    qint64 focusChanged(qint64 messageId, bool unread, bool plainMove);
    // "Mark as unread" on the focused message: leaving it does not mark it read again, and
    // a pending delay for it is dropped.
    void markedUnreadByHand();

    // Milliseconds until the pending message is due (0 when it is), or -1 when none waits.
    qint64 msUntilDue() const;
    // The pending message when it is due (it is then no longer pending), else NoMessage.
    qint64 takeDue();

private:
    Mode m_mode;
    int m_delayMs;
    std::function<qint64()> m_clock;
    qint64 m_focused = NoMessage;
    bool m_unreadByHand = false;
    qint64 m_pending = NoMessage;
    qint64 m_dueAt = 0;
};
