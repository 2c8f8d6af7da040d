/*
 * Keeps an ini file in memory as an ordered list of sections, each an ordered list of key/value
 * entries. Load and LoadFromBytes replace the whole content. Reads find names with
 * case-insensitive linear searches, and writes create the section or entry when it is missing. The
 * typed readers parse the stored text on every call and fall back to the caller's default. ToBytes
 * and Save write the lists back in the order they hold, so section and key order survive a load
 * and save.
 */
#include "IniFile.h"

#include "AppPaths.h"
#include "Codec.h"

#include <QFile>
#include <QLocale>

bool TIniFile::Load(const QString &fileName)
{
    // Cleared first, so a file that cannot be opened leaves an empty ini rather than the previous
    // content.
    m_sections.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    LoadFromBytes(file.readAll());
    return true;
}

void TIniFile::LoadFromBytes(const QByteArray &bytes)
{
    m_sections.clear();
    Section *current = nullptr;
    // The whole file is decoded before splitting; trimmed() removes the CR of CR LF lines.
    const QString text = Codec::FromCP936(bytes);
    for (QStringView raw : QStringView(text).split(QLatin1Char('\n'))) {
        QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &sectionFor(line.mid(1, line.size() - 2).trimmed().toString());
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 skips lines with no '=' or nothing before it; entries before the first section
        // header are dropped.
        if (eq <= 0 || !current)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        const QString value = line.mid(eq + 1).trimmed().toString();
        // A repeated key keeps its first spelling and position but takes the last value: "A=1"
        // then "a=2" gives A=2.
        bool replaced = false;
        for (Entry &e : current->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) { e.value = value; replaced = true; break; }
        if (!replaced)
            current->entries.push_back({key, value});
    }
}

QByteArray TIniFile::ToBytes() const
{
    QString out;
    for (const Section &s : m_sections) {
        // Entries go out as Key=Value with no spaces, and an empty line follows each section.
        out += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        for (const Entry &e : s.entries)
            out += e.key + QLatin1Char('=') + e.value + QStringLiteral("\r\n");
        out += QStringLiteral("\r\n");
    }
    return Codec::ToCP936(out);
}

bool TIniFile::Save(const QString &fileName) const
{
    return SaveFileAtomically(fileName, ToBytes());
}

const TIniFile::Section *TIniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

// Returns the matching section, else appends one with the given spelling; the reference holds only
// until the next append.
TIniFile::Section &TIniFile::sectionFor(const QString &name)
{
    for (Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return s;
    m_sections.push_back({name, {}});
    return m_sections.back();
}

const TIniFile::Entry *TIniFile::findEntry(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    for (const Entry &e : s->entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

bool TIniFile::HasKey(const QString &section, const QString &key) const { return findEntry(section, key) != nullptr; }
bool TIniFile::HasSection(const QString &section) const { return findSection(section) != nullptr; }

QStringList TIniFile::Sections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

QStringList TIniFile::Keys(const QString &section) const
{
    QStringList keys;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            keys << e.key;
    return keys;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Entry *e = findEntry(section, key);
    return e ? e->value : defaultValue;
}

// The sign is removed before the prefix is checked, so "-$1F" parses 1F as 31 and returns -31. ok
// must point to a bool, because it is written and then read.
qint64 TIniFile::ParseInteger(const QString &text, bool *ok)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-'))) { negative = true; t.remove(0, 1); }
    else if (t.startsWith(QLatin1Char('+'))) t.remove(0, 1);
    qint64 v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(ok, 16);
    else
        v = t.toLongLong(ok, 10);
    if (!*ok)
        return 0;
    return negative ? -v : v;
}

double TIniFile::ParseFloat(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    // Tried in the user's locale first, then in the C locale, which reads "." as the decimal
    // point.
    double v = QLocale().toDouble(t, ok);
    if (!*ok)
        v = QLocale::c().toDouble(t, ok);
    return *ok ? v : 0;
}

qint64 TIniFile::ReadInteger(const QString &section, const QString &key, qint64 defaultValue) const
{
    const Entry *e = findEntry(section, key);
    if (!e)
        return defaultValue;
    bool ok = false;
    const qint64 v = ParseInteger(e->value, &ok);
    return ok ? v : defaultValue;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    const Entry *e = findEntry(section, key);
    if (!e)
        return defaultValue;
    bool ok = false;
    const qint64 v = ParseInteger(e->value, &ok);
    // Only integers count: "true" or "yes" fail to parse and give the default.
    return ok ? v != 0 : defaultValue;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    const Entry *e = findEntry(section, key);
    if (!e)
        return defaultValue;
    bool ok = false;
    const double v = ParseFloat(e->value, &ok);
    return ok ? v : defaultValue;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Section &s = sectionFor(section);
    for (Entry &e : s.entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) { e.value = value; return; }
    s.entries.push_back({key, value});
}

void TIniFile::WriteInteger(const QString &section, const QString &key, qint64 value) { WriteString(section, key, QString::number(value)); }
void TIniFile::WriteBool(const QString &section, const QString &key, bool value) { WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0")); }
// Fifteen significant digits, so 0.1 is written as "0.1".
void TIniFile::WriteFloat(const QString &section, const QString &key, double value) { WriteString(section, key, QString::number(value, 'g', 15)); }

void TIniFile::EraseKey(const QString &section, const QString &key)
{
    // Goes through sectionFor, so erasing from a missing section adds that section empty, and Save
    // writes its header.
    Section &s = sectionFor(section);
    std::erase_if(s.entries, [&](const Entry &e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
}
