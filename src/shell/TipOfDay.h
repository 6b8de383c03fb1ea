#pragma once

#include <QString>
#include <QStringList>

// The tips: one per non-blank line of the tip file; none when the file is missing.
QStringList loadTips(const QString &path);

// The tip after `lastTip`, wrapping to the first; -1 when there are no tips. A stored
// index that is out of range (a damaged file) starts again at the first tip.
int nextTipIndex(int lastTip, int tipCount);

inline constexpr char TipFileName[] = "TipOfDay.txt";
