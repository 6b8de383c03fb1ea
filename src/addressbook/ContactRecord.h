#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One item of a contact: its kind (free text, usually one of contactItemKinds) and value.
struct ContactItem
{
    qint64 id = -1; // -1 until stored
    QString kind;
    QString text;
    bool operator==(const ContactItem &other) const { return kind == other.kind && text == other.text; }
};

// A contact as the address book, the editor and every import see it. Text fields are kept
// by their column name in Addresses, so that one mapping serves every import.
struct ContactRecord
{
    qint64 id = -1; // -1 for a contact not stored yet
    int groupId = 0;
    QMap<QString, QString> fields;
    QByteArray picture;
    QString pictureExt;
    int defaultEditor = 0; // 0 default composer, 1 plain text, 2 HTML
    QList<ContactItem> items;

    QString field(const QString &column) const { return fields.value(column); }
    void setField(const QString &column, const QString &value) { fields.insert(column, value); }
    void addItem(const QString &kind, const QString &text) { items.append({-1, kind, text}); }
    QStringList itemTexts(const QString &kind) const;
};

// The text columns of Addresses that a contact's data may be written to: what an import
// mapping may name. ID, GroupId and the picture columns are not among them.
const QStringList &contactTextColumns();
bool isContactTextColumn(const QString &column);

// The item kinds offered by the item editor, in their order; the icon of a kind is its
// index + 1 (compared without regard to case), 0 for any other kind.
const QStringList &contactItemKinds();
int contactItemIcon(const QString &kind);
bool isEmailItem(const QString &kind);
bool isWebItem(const QString &kind);

// The full name: first name, middle name and last name, each followed by a blank only when
// it is not empty ("Ann  Lee" never appears).
QString ContactFullName(const ContactRecord &contact);
// The name the tree shows: first name, a blank and last name, trimmed.
QString contactShownName(const ContactRecord &contact);

// Splits a name at blanks: one word is the last name; two are first and last name; three or
// more are first, middle and last name, and later words are dropped.
void splitPersonName(const QString &name, ContactRecord &contact);

// A new contact prefilled from a sender text such as "Smith - Acme <s@a.org>": the display
// name (RFC 2047 words decoded) split into company after " - " and a person name, and one
// "E-mail" item with the address.
ContactRecord contactFromSender(const QString &sender);

// The addresses of an e-mail list: every line holding "@" after its first character gives
// its address part, trimmed.
QStringList parseEmailList(const QString &text);
