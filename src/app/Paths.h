#pragma once
// The program folder (the executable's folder, assembled by the build) and the per-user work folder
// "UsersFiles/<host>_<user>". A writable program folder (the build folder, a portable copy) holds the
// work folder beside the executable; an installed, read-only one (/usr/lib/kartolin) leaves the user's
// files to $XDG_DATA_HOME/Kartolin (default ~/.local/share/Kartolin), which then also holds the user's
// copy of the database file. Tests point the program folder at a copy with SetProgramFolder.

#include <QString>

// Folder of the running program; by default QCoreApplication::applicationDirPath(), or the
// environment variable KARTOLIN_PROGRAM_DIR when it is set (tests and the command-line front end).
QString ProgramFolder();
void SetProgramFolder(const QString &folder);

// Computer and login user that name the user work folder; overridable so that tests can act as two users.
QString ComputerName();
QString LoginUserName();
void SetUserIdentity(const QString &computer, const QString &user);

// Whether the running user may create files in the program folder.
bool ProgramFolderWritable();
// $XDG_DATA_HOME/Kartolin, or ~/.local/share/Kartolin when the variable is unset or not absolute.
QString UserDataFolder();

QString DataBaseFolder();   // <program>/DataBase
QString SqlFolder();        // <program>/DataBase/SQL
// <program>/DataBase/Kartolin.Sqlite; for a read-only program folder <user work folder>/DataBase/Kartolin.Sqlite,
// copied from the program folder's file when it does not exist yet.
QString DatabaseFilePath();
QString HelpFolder();       // <program>/Help
QString HtmlFolder();       // <program>/Html
QString ProgramTempFolder(); // <program>/Temp, or <UserDataFolder>/Temp for a read-only program folder

// "UsersFiles/<computer>_<user>" in the program folder (UserDataFolder for a read-only one), both levels
// created when missing; no trailing separator.
QString UserWorkFolder();
// Joins a relative path (one leading '/' or '\' dropped, '\' read as '/') to UserWorkFolder(),
// creates every missing folder of the result's folder part and returns the full path.
QString UserWorkFile(const QString &relativePath);

// An outside program: the program folder's copy when present (for GeodSolve also bin/GeographicLib),
// else the name alone so that it is found on PATH.
QString ExifToolPath();
QString GeodSolvePath();
