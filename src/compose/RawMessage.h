#pragma once

#include <QByteArray>
#include <QList>

// A stored or received message taken apart at its first empty line into header fields
// (each with its continuation lines, joined by CR LF, without the line end) and the body
// bytes, so that header fields can be replaced while the body goes out byte for byte.
struct RawMessage
{
    QList<QByteArray> fields;
    QByteArray body;

    static RawMessage split(const QByteArray &raw);
    // The fields with CR LF after each, an empty line, and the body.
    QByteArray joined() const;

    // Whether a field is named `name` (compared without regard to case).
    static bool isField(const QByteArray &field, const char *name);
    bool hasField(const char *name) const;
    // Drops every field with one of the names.
    void removeFields(std::initializer_list<const char *> names);
    // Drops the account line a received message file starts with, which is not mail.
    void removeAccountLine();
};
