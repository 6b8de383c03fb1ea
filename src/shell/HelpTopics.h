#pragma once

#include <QString>

// The help pages ship in help/ beside the program, one HTML page per topic ("AccountsList",
// "Account_General", ...), with index.html as the contents.

// The page to open for a topic: its own page when it exists, otherwise the contents page.
// A topic is a plain name; anything else (a path, an empty name) gets the contents page too.
// Empty when not even the contents page is installed.
QString helpPagePath(const QString &topic, const QString &helpFolder);
QString helpPagePath(const QString &topic);

// help/ in the program's folder.
QString HelpFolder();
