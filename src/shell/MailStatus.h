#pragma once

// The status bits of a message, as its file name and its row carry them.
namespace MailStatus {
inline constexpr int Reply = 0x01;
inline constexpr int Forward = 0x02;
inline constexpr int Unread = 0x04;
inline constexpr int Virus = 0x08;
inline constexpr int Flag = 0x10;
inline constexpr int Spam = 0x20;
inline constexpr int Blacklist = 0x40;
inline constexpr int ReceiptRequested = 0x80;
} // namespace MailStatus
