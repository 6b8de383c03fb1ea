#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class IniFile;

// How a bound control's value is read from and written to the settings file: edits and
// labels as text, check boxes and radio buttons as booleans, spin edits and combo boxes
// (the item index) as integers.
enum class BoundValueType { String, Boolean, Integer };

// A "Section.Key" field name, split at its first "."; a name without "." is key `name` in
// section "X".
struct SettingBinding
{
    QString section;
    QString key;
    BoundValueType type = BoundValueType::String;

    static SettingBinding fromFieldName(const QString &fieldName, BoundValueType type);
};

// Reads `binding` with `current` (the control's present value) as default.
QVariant readBoundValue(const IniFile &ini, const SettingBinding &binding, const QVariant &current);
void writeBoundValue(IniFile &ini, const SettingBinding &binding, const QVariant &value);

// Loads and saves a set of bound controls. The window registers each control with a getter
// and a setter of its value, so this class needs no widget:
//     manager.bind("Receive.DownloadInterval", BoundValueType::Integer,
//                  [spin] { return spin->value(); }, [spin](const QVariant &v) { spin->setValue(v.toInt()); });
class TFlatSysVarManager
{
public:
    using Getter = std::function<QVariant()>;
    using Setter = std::function<void(const QVariant &)>;

    void bind(const QString &fieldName, BoundValueType type, Getter getter, Setter setter);

    void loadAll(const IniFile &ini) const;
    void saveAll(IniFile &ini) const;

    // Reads or writes the file at `path` whole; false (and errorString) when that fails.
    bool loadFromFile(const QString &path) const;
    bool saveToFile(const QString &path) const;
    const QString &errorString() const { return m_error; }

    QList<SettingBinding> bindings() const;

private:
    struct Control
    {
        SettingBinding binding;
        Getter getter;
        Setter setter;
    };

    QList<Control> m_controls;
    mutable QString m_error;
};
