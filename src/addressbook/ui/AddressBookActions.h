#pragma once

#include <QStringList>

class ContactStore;
class TDM1;
class TfrmMain;

// The main window's "Address book" action: the address book, not modal, one at a time.
// The type-ahead list is rebuilt when it closes; a mail it starts goes to the main
// window's composer hook. The contact store the windows share is returned.
ContactStore &installAddressBook(TfrmMain &frmMain, TDM1 &dm);

// The address book's windows scripts/screenshot can show beside the address book itself:
// the contact dialog, the group chooser and each page of the import wizards.
const QStringList &addressBookScreenshotWindows();
// Opens one of them, once the event loop runs. The contact dialog shows the first contact
// with a picture (a new contact when there is none); an import page past the file page
// reads the profile folder's first file of that kind.
void openAddressBookWindowForScreenshot(TfrmMain &frmMain, ContactStore &store, const QString &name);
