/*
 * Settings are read once at construction into a map of "section/key" to value, and every read is
 * answered from that map, which also holds this object's own writes. Writes and erased sections
 * are also collected as pending changes. flush() (or the destructor) rereads the file from disk,
 * removes the erased sections, applies the written keys and writes the result whole. An erasure
 * removes earlier pending writes to its section. A key written after the erasure survives it.
 */
#include "base/Settings.h"

#include "base/CheckedWrite.h"
#include "base/Paths.h"
#include "base/UserPrompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

namespace {

// iniText splits a key at its first slash, so the section is everything before it.
QString keyOf(const QString &section, const QString &key) { return section + QLatin1Char('/') + key; }

} // namespace

QMap<QString, QString> IniFile::parseIni(const QByteArray &bytes)
{
    // Sections and keys are kept as they are (QSettings' own INI format would escape non-ASCII names as
    // %U8868...), so the file reads the same in any editor. Keys are "section/key".
    QMap<QString, QString> map;
    QString section;
    QString text = QString::fromUtf8(bytes);
    // Dropping a leading byte-order mark keeps it from becoming part of the first line, so a first
    // line such as "[Network]" is still seen as a header.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Files with CRLF line ends read like LF files.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        // For example "[Network]" makes "Network" the section for the lines that follow.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2);
            continue;
        }
        // The key is trimmed but the value keeps everything after the first '=': under [S], "a =
        // b" becomes "S/a" with value " b". Lines before any section header are dropped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || section.isEmpty())
            continue;
        // A duplicate key later in the file replaces the earlier one.
        map.insert(keyOf(section, line.left(eq).trimmed()), line.mid(eq + 1));
    }
    return map;
}

QByteArray IniFile::iniText(const QMap<QString, QString> &values)
{
    // Grouped by section, sections and keys in the map's (sorted) order.
    QString out;
    QString current;
    bool first = true;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A key with no section before its slash cannot be written under a header and is left out.
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash <= 0)
            continue;
        const QString section = it.key().left(slash);
        const QString key = it.key().mid(slash + 1);
        // The map is sorted, so all keys of one section are adjacent and each header is written
        // once, with a blank line between sections.
        if (first || section != current) {
            if (!first)
                out += QLatin1Char('\n');
            out += QLatin1Char('[') + section + QStringLiteral("]\n");
            current = section;
            first = false;
        }
        QString value = it.value();
        // parseIni splits on '\n', so a newline kept in a value would cut it into two lines.
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += key + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    return out.toUtf8();
}

namespace {

QMap<QString, QString> readIniFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as no settings, so a first run starts empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return IniFile::parseIni(file.readAll());
}

} // namespace

IniFile::IniFile() : IniFile(settingsFilePath()) {}

IniFile::IniFile(const QString &path) : m_path(path), m_values(readIniFile(path)) {}

IniFile::~IniFile()
{
    QString error;
    if (!flush(&error))
        qWarning("%s", qPrintable(CannotWriteFileMessage(m_path, error)));
}

QString IniFile::settingsFilePath() { return UserWorkFile(QStringLiteral("Kartolin.ini")); }

QString IniFile::path() const { return m_path; }

bool IniFile::flush(QString *error)
{
    // With nothing pending the file is not touched and no lock is taken.
    if (m_written.isEmpty() && m_erasedSections.isEmpty())
        return true;
    // The folder is created so that the first write into a new user work folder can succeed.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // One run at a time merges its changes into the file (a lock file beside it, as QSettings keeps); when
    // the lock cannot be had in time the changes are merged all the same.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.tryLock(5000);
    // Rereading here keeps keys another run wrote since this object read the file; only this
    // object's own changes override them.
    QMap<QString, QString> merged = readIniFile(m_path);
    // Erasures go first, so a key written after eraseSection is not removed with its section.
    for (const QString &section : std::as_const(m_erasedSections)) {
        const QString prefix = section + QLatin1Char('/');
        for (auto it = merged.begin(); it != merged.end();)
            it = it.key().startsWith(prefix) ? merged.erase(it) : std::next(it);
    }
    for (auto it = m_written.cbegin(); it != m_written.cend(); ++it)
        merged.insert(it.key(), it.value());
    // On failure this returns before clearing, so the changes stay pending.
    if (!WriteWholeFile(m_path, iniText(merged), error))
        return false;
    // Later reads then also see keys that other runs wrote.
    m_values = merged;
    m_written.clear();
    m_erasedSections.clear();
    return true;
}

bool IniFile::flushOrWarn()
{
    QString error;
    if (flush(&error))
        return true;
    Prompt().inform(PromptKind::Warning, CannotWriteFileMessage(m_path, error));
    // Dropping the changes keeps the destructor's flush from trying again and warning a second
    // time.
    m_written.clear();
    m_erasedSections.clear();
    return false;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return m_values.contains(keyOf(section, key));
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    return m_values.value(keyOf(section, key), def);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    bool ok = false;
    // Surrounding spaces are ignored: " 5" reads 5, while an empty or non-numeric value gives def.
    const int v = readString(section, key).trimmed().toInt(&ok);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // A missing key gives def. A present value is read as a number ("2" is true, "0" false), then
    // as "true" or "false" in any case. Anything else, an empty value included, gives def.
    if (!hasKey(section, key))
        return def;
    const QString v = readString(section, key).trimmed();
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok)
        return n != 0;
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Into both maps: m_values so that reads see the value at once, and m_written so that flush
    // writes it.
    m_values.insert(keyOf(section, key), value);
    m_written.insert(keyOf(section, key), value);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeDateTime(const QString &section, const QString &key, const QDateTime &value)
{
    writeString(section, key, value.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
}

void IniFile::eraseSection(const QString &section)
{
    const QString prefix = section + QLatin1Char('/');
    // Recording the section in m_erasedSections makes flush also remove that section's keys on
    // disk, including keys this object never read.
    for (auto it = m_values.begin(); it != m_values.end();)
        it = it.key().startsWith(prefix) ? m_values.erase(it) : std::next(it);
    for (auto it = m_written.begin(); it != m_written.end();)
        it = it.key().startsWith(prefix) ? m_written.erase(it) : std::next(it);
    m_erasedSections.insert(section);
}
