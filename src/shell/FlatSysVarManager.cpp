#include "shell/FlatSysVarManager.h"

#include "shell/IniFile.h"

SettingBinding SettingBinding::fromFieldName(const QString &fieldName, BoundValueType type)
{
    const qsizetype dot = fieldName.indexOf(u'.');
    if (dot < 0)
        return {QStringLiteral("X"), fieldName, type};
    return {fieldName.left(dot), fieldName.mid(dot + 1), type};
}

QVariant readBoundValue(const IniFile &ini, const SettingBinding &binding, const QVariant &current)
{
    switch (binding.type) {
    case BoundValueType::String:
        return ini.readString(binding.section, binding.key, current.toString());
    case BoundValueType::Boolean:
        return ini.readBool(binding.section, binding.key, current.toBool());
    case BoundValueType::Integer:
        return ini.readInteger(binding.section, binding.key, current.toInt());
    }
    return current;
}

void writeBoundValue(IniFile &ini, const SettingBinding &binding, const QVariant &value)
{
    switch (binding.type) {
    case BoundValueType::String:
        ini.writeString(binding.section, binding.key, value.toString());
        break;
    case BoundValueType::Boolean:
        ini.writeBool(binding.section, binding.key, value.toBool());
        break;
    case BoundValueType::Integer:
        ini.writeInteger(binding.section, binding.key, value.toInt());
        break;
    }
}

void TFlatSysVarManager::bind(const QString &fieldName, BoundValueType type, Getter getter, Setter setter)
{
    m_controls.append({SettingBinding::fromFieldName(fieldName, type), std::move(getter), std::move(setter)});
}

void TFlatSysVarManager::loadAll(const IniFile &ini) const
{
    for (const Control &control : m_controls)
        control.setter(readBoundValue(ini, control.binding, control.getter()));
}

void TFlatSysVarManager::saveAll(IniFile &ini) const
{
    for (const Control &control : m_controls)
        writeBoundValue(ini, control.binding, control.getter());
}

bool TFlatSysVarManager::loadFromFile(const QString &path) const
{
    IniFile ini(path);
    if (!ini.load()) {
        m_error = ini.errorString();
        return false;
    }
    loadAll(ini);
    return true;
}

bool TFlatSysVarManager::saveToFile(const QString &path) const
{
    IniFile ini(path);
    if (!ini.load()) {
        m_error = ini.errorString();
        return false;
    }
    saveAll(ini);
    if (!ini.save()) {
        m_error = ini.errorString();
        return false;
    }
    return true;
}

QList<SettingBinding> TFlatSysVarManager::bindings() const
{
    QList<SettingBinding> result;
    for (const Control &control : m_controls)
        result.append(control.binding);
    return result;
}
