#pragma once

#include <QString>

enum class MoveResult { Moved, TargetExists, Failed };

// Renames a file without ever replacing another: fails with TargetExists when the new name
// is taken. Both names must be on the same file system (everything below MailPath is).
MoveResult moveFileNoReplace(const QString &from, const QString &to);

// Renames a file over another one in one step (used to fill a reserved name).
bool replaceFile(const QString &from, const QString &to);
