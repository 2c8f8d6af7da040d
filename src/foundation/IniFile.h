#pragma once
// A small ini reader/writer in the classic desktop form: "[Section]" headers and
// "Key=Value" lines, section and key names compared ignoring case, the file in code
// page 936. Lines that are neither are kept out of the data and dropped on save.
#include <QString>
#include <QStringList>
#include <vector>

class TIniFile
{
public:
    TIniFile() = default;
    explicit TIniFile(const QString &fileName) { Load(fileName); }

    // Reads the file; a missing or unreadable file gives an empty ini. Returns whether
    // the file could be read.
    bool Load(const QString &fileName);
    void LoadFromBytes(const QByteArray &bytes);
    // Writes all sections in their order; returns false when the file cannot be written.
    bool Save(const QString &fileName) const;
    QByteArray ToBytes() const;

    bool HasKey(const QString &section, const QString &key) const;
    bool HasSection(const QString &section) const;
    QStringList Sections() const;
    QStringList Keys(const QString &section) const;

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    // Decimal, or hexadecimal with a leading "$" or "0x"; the default when missing or unparsable.
    qint64 ReadInteger(const QString &section, const QString &key, qint64 defaultValue = 0) const;
    // Non-zero integer is true; the default when missing or unparsable.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue = false) const;
    // A number with "." or the locale's decimal separator; the default when missing or unparsable.
    double ReadFloat(const QString &section, const QString &key, double defaultValue = 0) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, qint64 value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteFloat(const QString &section, const QString &key, double value);
    void EraseKey(const QString &section, const QString &key);

    // Parses an ini integer ("12", "-3", "$1F", "0x1f"); ok tells whether it parsed.
    static qint64 ParseInteger(const QString &text, bool *ok);
    static double ParseFloat(const QString &text, bool *ok);

private:
    struct Entry { QString key; QString value; };
    struct Section { QString name; std::vector<Entry> entries; };
    const Section *findSection(const QString &name) const;
    Section &sectionFor(const QString &name);
    const Entry *findEntry(const QString &section, const QString &key) const;
    std::vector<Section> m_sections;
};
