#pragma once

#include <QString>
#include <QStringList>

// The settings file's own INI dialect: "[Section]" headers and "Key=Value" lines.
// Sections and keys are matched case-insensitively; a value is everything after the
// first "=", with surrounding blanks removed, and ";", "," and "%" in it are plain text.
// Lines starting with ";" or "#" are comments. Every line the program does not change
// (comments, unknown keys and sections, text before the first section) is written back
// as it was read. Files are read as UTF-8 (falling back to Latin-1 for an old 8-bit
// file) and written as UTF-8 through a temporary file that is renamed into place.
class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(const QString &path);

    const QString &path() const { return m_path; }

    // Reads the file; a missing file gives an empty document and true. False (with
    // errorString()) only when the file exists and cannot be read.
    bool load();
    // Writes the whole document atomically; false (with errorString()) on failure.
    bool save();
    const QString &errorString() const { return m_error; }

    void parse(const QString &text);
    QString text() const;

    bool hasKey(const QString &section, const QString &key) const;
    // The raw value; `found` tells an absent key from an empty value.
    QString value(const QString &section, const QString &key, bool *found = nullptr) const;

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    // A value that is not a decimal integer (optionally signed, blanks around allowed)
    // gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // True when the value is an integer other than 0; a value that is not an integer
    // gives the default.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);
    void removeKey(const QString &section, const QString &key);

    QStringList sections() const;

private:
    struct KeyLine
    {
        qsizetype line = -1;
        QString key;
    };

    qsizetype sectionLine(const QString &section) const;
    qsizetype sectionEnd(qsizetype headerLine) const;
    KeyLine findKey(const QString &section, const QString &key) const;

    QString m_path;
    QString m_error;
    QStringList m_lines;
};

// Decodes a text file of the profile: UTF-8, or Latin-1 when it is not valid UTF-8 (files
// written by older 8-bit versions). A leading byte-order mark is dropped.
QString decodeProfileText(const QByteArray &bytes);
