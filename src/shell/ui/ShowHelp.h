#pragma once

#include <QString>

// Opens the help page of a topic in the user's browser (the contents page for a topic
// without a page of its own). Returns false when no help is installed.
bool showHelpTopic(const QString &topic);
