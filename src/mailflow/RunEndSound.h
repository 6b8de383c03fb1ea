#pragma once

#include <QString>

// The sound file to play when a run has ended: none unless the run brought mail and the
// sound is on. A relative name is looked for in the program's folder (where the default
// sound ships); a file that is not there plays nothing.
QString runEndSoundFile(bool playSound, const QString &soundFile, int newMessages, const QString &programFolder);
