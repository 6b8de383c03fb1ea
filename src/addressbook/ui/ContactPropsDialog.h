#pragma once

#include "addressbook/ContactRecord.h"

#include <QDialog>

class ContactStore;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// TfrmContactItem, "Item": an item's kind (one of the seven, or typed) and content.
class TfrmContactItem : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmContactItem(const ContactItem &item, QWidget *parent = nullptr);
    ContactItem item() const;

private:
    QComboBox *m_kind;
    QLineEdit *m_content;
    ContactItem m_item;
};

// TfrmContactProps, "New Contact" / "Edit Contact". Nothing reaches the tables before OK.
class TfrmContactProps : public QDialog
{
    Q_OBJECT
public:
    // contactId -1 makes a new contact in the group, prefilled from `sender` when given.
    TfrmContactProps(ContactStore &store, int groupId, qint64 contactId, const QString &sender = {},
                     QWidget *parent = nullptr);

    bool isValid() const { return m_valid; }
    qint64 contactId() const { return m_contact.id; }

    void accept() override;

private:
    void Show(const ContactRecord &contact);
    void showItems();
    void ShowPicture();
    void AddItem();
    void editItem();
    void deleteItem();
    void choosePicture();
    void importEmailList();

    ContactStore &m_store;
    ContactRecord m_contact;
    bool m_valid = true;
    QMap<QString, QLineEdit *> m_edits;
    QComboBox *m_title;
    QComboBox *m_editor;
    QPlainTextEdit *m_notes;
    QTreeWidget *m_items;
    QLabel *m_picture;
    QPushButton *m_removePicture;
};
