#pragma once
// The settings file "Kartolin.ini" in the user work folder. It is opened, used and released again at
// each point of use (an IniFile lives for one read or write block and is written when it goes out of
// scope). Sections and keys are Japanese and are kept verbatim in UTF-8; booleans are 1 and 0,
// integers decimal, date-times local "yyyy/mm/dd hh:mm:ss" text. The file is written through the checked
// write (CheckedWrite.h): a failed write leaves the previous file whole.

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>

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

    // Writes pending changes now, merged into the file as it is now on disk (another run may have written
    // other keys meanwhile); also done on destruction. False, with the reason in *error, when the file could
    // not be written: the changes stay pending and the file keeps its previous contents.
    bool flush(QString *error = nullptr);
    // flush(), and on failure the warning CannotWriteFileMessage (CheckedWrite.h) through Prompt(); the
    // changes are then dropped. For the windows, which save their settings as they close.
    bool flushOrWarn();
    QString path() const;

    static QString settingsFilePath();

    // The settings file's text for a map of "section/key" to value (sections and keys in the map's order).
    static QByteArray iniText(const QMap<QString, QString> &values);
    static QMap<QString, QString> parseIni(const QByteArray &bytes);

private:
    QString m_path;
    QMap<QString, QString> m_values;         // the file as read, with this object's changes
    QMap<QString, QString> m_written;        // keys written since the last flush
    QSet<QString> m_erasedSections;          // sections erased since the last flush (before m_written)
};
