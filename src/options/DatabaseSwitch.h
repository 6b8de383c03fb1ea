#pragma once

#include <QString>

class TDM1;

// Empty when the folder holds a mail database the store can open; otherwise the store's
// message. Reads only: a folder without a database is left without one.
QString checkMailDatabaseFolder(const QString &folder);

// "Apply changes now.": makes the mail database in newFolder the open one. The new folder
// is checked before the open database is closed; when it cannot be opened after all, the
// old one is opened again. Returns the error to show, empty on success. The caller waits
// for a send/receive run to end first; while one runs nothing is changed.
QString switchMailDatabase(TDM1 &dm, const QString &newFolder);

// "Create new database": creates the mail tables in the folder; tables that exist there
// are kept, so no mail is lost. Returns the error, empty on success.
QString createNewMailDatabase(const QString &folder);
