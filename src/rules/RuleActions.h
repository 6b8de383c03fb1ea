#pragma once

#include "rules/RuleMessage.h"

#include <QString>
#include <QStringList>

#include <functional>

class OutboxStore;

// `ExpandMailPlaceholders`: "%%FULLMAIL%%" (the raw message), "%%PLAINTEXT%%",
// "%%HTMLTEXT%%" and "%%MAILFILE%%" (the path of a private temporary file holding the raw
// message) replaced in one pass from left to right: text that was put in is never looked
// at again, so placeholders inside the mail stay as they are.
QString ExpandMailPlaceholders(const QString &text, const RuleMessage &message);

// The largest argument handed to a program; a longer one goes through a temporary file.
inline constexpr qsizetype MaxArgumentBytes = 128 * 1024 - 1;

// Puts the text on the desktop's clipboard and returns once it is there; false when it could
// not (no clipboard, or stop() turned true while waiting for it).
using ClipboardWriter = std::function<bool(const QString &text, const std::function<bool()> &stop)>;

struct RunApplicationResult
{
    bool started = false;
    QString error;              // why the program could not be started
    bool waited = false;
    QString clipboardText;      // what %%CLIPBOARD%% put on the clipboard
    bool useClipboard = false;
    QString program;
    QStringList arguments;
};

// `RunApplication` with the rule's Data "program parameters": the program is started
// directly with an argument list, never through a shell. Without %%CLIPBOARD%% the
// whole expanded parameter text is exactly one argument; when it would be too long for
// one, it is written to a private temporary file and the file's path is the argument.
// With %%CLIPBOARD%% the expanded text after it goes to the clipboard through
// `putOnClipboard` before the program starts; without a writer, or when it fails, the
// program is not started. With %%WAITEXIT%% it waits until the program ends, polling every
// 300 ms, or until stop() says the program is closing.
RunApplicationResult RunApplication(const QString &data, const RuleMessage &message,
                                     const std::function<bool()> &stop = {},
                                     const ClipboardWriter &putOnClipboard = {});

// Why an automatic answer must not be sent for this message (it says it is automatic or
// from a list, has an empty return path, comes from one of the user's own addresses, or
// was made by a rule); empty when it may be answered.
QString autoAnswerRefusal(const RuleMessage &message, const QStringList &ownAddresses);

struct RuleSendContext
{
    OutboxStore *store = nullptr;
    QStringList ownAddresses;   // the accounts' addresses, lower-case or not
    bool workOffLine = false;
    QString forwardSubjectPrefix = QStringLiteral("Fw");
    ClipboardWriter putOnClipboard; // for Run application's %%CLIPBOARD%%
};

// `ReplyWithFile`: queues the message file named by data, addressed to the message's
// Reply-To (else From), marked "Auto-Submitted: auto-replied". Nothing is sent, and the
// reason is returned, for automatic or list mail, the user's own address, an invalid
// address or a missing file. Throws KorvoError when queueing fails.
QString ReplyWithFile(const QString &data, const RuleMessage &message, const RuleSendContext &context);
// `ForwardToAddress`: queues a copy of the message to the address in data with the
// subject prefixed. Refuses an invalid address and mail that a rule made.
QString ForwardToAddress(const QString &data, const RuleMessage &message, const RuleSendContext &context);

// Header that marks mail a rule made, so rules never answer or forward it again.
inline constexpr char RuleMadeHeader[] = "X-Korvo-Rule";
