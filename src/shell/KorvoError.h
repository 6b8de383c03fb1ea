#pragma once

#include <QString>
#include <stdexcept>

// The exception the core raises for a failed store or settings operation. Its text is
// one of the program's fixed messages ("Can not find folder id", "Mail file error.", ...)
// and is what the user sees.
class KorvoError : public std::runtime_error
{
public:
    explicit KorvoError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};
