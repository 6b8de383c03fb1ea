#pragma once

#include <QDialog>

class ContactStore;
class QDialogButtonBox;
class QTreeWidget;

// TfrmSelContactGroup, "Select group": every address-book group as a tree sorted by name.
// OK needs a chosen group; a double click on one confirms it.
class TfrmSelContactGroup : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSelContactGroup(ContactStore &store, QWidget *parent = nullptr);

    // The chosen group's Id, or -1.
    int selectedGroup() const;

    // Runs the chooser; the chosen group's Id, or -1 when it was cancelled.
    static int Choose(ContactStore &store, QWidget *parent);

private:
    QTreeWidget *vstGroups;
    QDialogButtonBox *m_buttons;
};

// The sender of a shown message as a new contact: the group chooser, then the contact
// editor for a new contact in that group, prefilled from the sender text. True when a
// contact was stored.
bool NewContactFromSender(ContactStore &store, const QString &sender, QWidget *parent);
// The contact editor on the contact holding this address; false when there is none.
bool EditContactOfAddress(ContactStore &store, const QString &address, QWidget *parent);
