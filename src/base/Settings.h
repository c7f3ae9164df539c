#pragma once
// The settings file "Kartolin.ini" in the user work folder. It is opened, used and released again at
// each point of use (an IniFile lives for one read or write block and is written when it goes out of
// scope). Sections and keys are Japanese and are kept verbatim in UTF-8; booleans are 1 and 0,
// integers decimal, date-times local "yyyy/mm/dd hh:mm:ss" text.

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <memory>

class IniFile
{
public:
    // The user's settings file (UserWorkFile("Kartolin.ini")).
    IniFile();
    // Any file in the same format.
    explicit IniFile(const QString &path);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);
    void writeDateTime(const QString &section, const QString &key, const QDateTime &value);

    bool hasKey(const QString &section, const QString &key) const;
    void eraseSection(const QString &section);

    // Writes pending changes now (also done on destruction).
    void flush();
    QString path() const;

    static QString settingsFilePath();

private:
    std::unique_ptr<QSettings> m_settings;
};
