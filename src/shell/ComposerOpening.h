#pragma once

// How a composer is opened: 0 new message, 1 reply, 2 forward, 3 mailto text, 4 message
// file. A reply to all is a reply whose To and Cc boxes also hold the source's other
// recipients.
enum class ComposeMode { NewMessage = 0, Reply = 1, Forward = 2, MailtoText = 3, MessageFile = 4, ReplyAll = 5 };

// Which recipient box a list of recipients goes to when a composer is opened to a list.
enum class RecipientField { To = 0, Cc = 1, Bcc = 2 };
