#pragma once

#include "shell/SysVar.h"

#include <QTemporaryDir>

// A fresh temporary profile folder, removed with the object.
class FreshProfile
{
public:
    QString path() const { return m_dir.path(); }
    // The folder as a settings record names it, with its trailing "/".
    QString folder() const { return m_dir.path() + u'/'; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A settings record of the profile folder with every other setting at its default; nothing
// is read from the folder.
inline Settings settingsFor(const QString &profileFolder)
{
    Settings settings;
    settings.profileFolder = profileFolder;
    return settings;
}

inline Settings settingsFor(const FreshProfile &profile)
{
    return settingsFor(profile.folder());
}
