#include "app/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

QString &programFolderOverride()
{
    static QString folder;
    return folder;
}

QString &computerOverride()
{
    static QString name;
    return name;
}

QString &userOverride()
{
    static QString name;
    return name;
}

// File names must not carry separators; a host or user name never should, but keep the folder one level.
QString safeName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString findProgram(const QStringList &candidates, const QString &fallback)
{
    for (const QString &path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return fallback;
}

} // namespace

QString ProgramFolder()
{
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    const QString fromEnv = qEnvironmentVariable("KARTOLIN_PROGRAM_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString &folder)
{
    programFolderOverride() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString ComputerName()
{
    if (!computerOverride().isEmpty())
        return computerOverride();
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return QStringLiteral("localhost");
    return safeName(QString::fromLocal8Bit(buf));
}

QString LoginUserName()
{
    if (!userOverride().isEmpty())
        return userOverride();
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return safeName(QString::fromLocal8Bit(pw->pw_name));
    return safeName(qEnvironmentVariable("USER"));
}

void SetUserIdentity(const QString &computer, const QString &user)
{
    computerOverride() = computer;
    userOverride() = user;
}

QString DataBaseFolder() { return ProgramFolder() + QStringLiteral("/DataBase"); }
QString SqlFolder() { return DataBaseFolder() + QStringLiteral("/SQL"); }
QString DatabaseFilePath() { return DataBaseFolder() + QStringLiteral("/Kartolin.Sqlite"); }
QString HelpFolder() { return ProgramFolder() + QStringLiteral("/Help"); }
QString HtmlFolder() { return ProgramFolder() + QStringLiteral("/Html"); }
QString ProgramTempFolder() { return ProgramFolder() + QStringLiteral("/Temp"); }

QString UserWorkFolder()
{
    const QString folder = ProgramFolder() + QStringLiteral("/UsersFiles/") + ComputerName()
                           + QLatin1Char('_') + LoginUserName();
    QDir().mkpath(folder);
    return folder;
}

QString UserWorkFile(const QString &relativePath)
{
    QString rel = relativePath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    const QString path = UserWorkFolder() + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

QString ExifToolPath()
{
    // The Perl distribution unpacked by the ExifTool update comes first.
    return findProgram({ProgramFolder() + QStringLiteral("/exiftool_files/exiftool"), ProgramFolder() + QStringLiteral("/exiftool")},
                       QStringLiteral("exiftool"));
}

QString GeodSolvePath()
{
    return findProgram({ProgramFolder() + QStringLiteral("/bin/GeographicLib/GeodSolve"),
                        ProgramFolder() + QStringLiteral("/GeodSolve")},
                       QStringLiteral("GeodSolve"));
}
