#pragma once

class TDM1;
class TfrmMain;

// The main window's "Address book" action: the address book, not modal, one at a time.
// The type-ahead list is rebuilt when it closes; a mail it starts goes to the main
// window's composer hook.
void InstallAddressBook(TfrmMain &frmMain, TDM1 &dm);
