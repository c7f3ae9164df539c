#include "base/Settings.h"

#include "base/Paths.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

namespace {

// QSettings' own INI format escapes non-ASCII section and key names (%U8868...). This format keeps
// them as they are, so the file reads the same in any editor. Keys are "section/key".
bool readIni(QIODevice &device, QSettings::SettingsMap &map)
{
    QString section;
    const QByteArray all = device.readAll();
    QString text = QString::fromUtf8(all);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || section.isEmpty())
            continue;
        map.insert(section + QLatin1Char('/') + line.left(eq).trimmed(), line.mid(eq + 1));
    }
    return true;
}

bool writeIni(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Group by section, sections and keys in the map's (sorted) order.
    QString out;
    QString current;
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash <= 0)
            continue;
        const QString section = it.key().left(slash);
        const QString key = it.key().mid(slash + 1);
        if (first || section != current) {
            if (!first)
                out += QLatin1Char('\n');
            out += QLatin1Char('[') + section + QStringLiteral("]\n");
            current = section;
            first = false;
        }
        QString value = it.value().toString();
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += key + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    return device.write(out.toUtf8()) >= 0;
}

QSettings::Format iniFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readIni, writeIni, Qt::CaseSensitive);
    return format;
}

QString keyOf(const QString &section, const QString &key) { return section + QLatin1Char('/') + key; }

} // namespace

IniFile::IniFile() : IniFile(settingsFilePath()) {}

IniFile::IniFile(const QString &path) : m_settings(std::make_unique<QSettings>(path, iniFormat())) {}

IniFile::~IniFile() { flush(); }

QString IniFile::settingsFilePath() { return UserWorkFile(QStringLiteral("Kartolin.ini")); }

QString IniFile::path() const { return m_settings->fileName(); }

void IniFile::flush() { m_settings->sync(); }

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return m_settings->contains(keyOf(section, key));
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    return m_settings->value(keyOf(section, key), def).toString();
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    bool ok = false;
    const int v = readString(section, key).trimmed().toInt(&ok);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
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
    m_settings->setValue(keyOf(section, key), value);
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
    m_settings->remove(section);
}
