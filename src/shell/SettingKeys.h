#pragma once

#include "shell/FlatSysVarManager.h"
#include "shell/SysVar.h"

#include <QList>
#include <QVariant>

#include <functional>

// One key of SysVar.ini as the settings record keeps it: its place in the file, its value
// when the file lacks it, the value a new file gets (invalid: a new file leaves the key out)
// and the member of the record it fills. LoadSettings reads the keys, WriteNewSettingsFile
// writes them and the tests look them up through this one list.
struct SettingKey
{
    SettingBinding binding;
    QVariant whenMissing;
    QVariant firstRun;
    std::function<QVariant(const Settings &)> get;
    // Empty for the font keys, which LoadFont reads with the rest of their section.
    std::function<void(Settings &, const QVariant &)> set;

    QString name() const { return binding.section + u'/' + binding.key; }
};

// Every key, in the order a new file lists them.
const QList<SettingKey> &settingKeys();
