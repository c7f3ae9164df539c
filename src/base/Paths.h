#pragma once
// The program folder (the executable's folder, assembled by the build) and the per-user work folder
// "UsersFiles/<host>_<user>". A writable program folder (the build folder, a portable copy) holds the
// work folder beside the executable. An installed program folder (marked at install time, e.g.
// /usr/lib/kartolin) or a read-only one leaves the user's files to $XDG_DATA_HOME/Kartolin (default
// ~/.local/share/Kartolin), which then also holds the user's copy of the database file; an installed one
// does so even when the user may write into it (root), so that the program never writes there. Tests point the program folder at a copy with SetProgramFolder.

#include <QString>

// Folder of the running program: QCoreApplication::applicationDirPath(), unless SetProgramFolder named
// another one (tests).
QString ProgramFolder();
void SetProgramFolder(const QString &folder);

// Computer and login user that name the user work folder; overridable so that tests can act as two users.
QString ComputerName();
QString LoginUserName();
void SetUserIdentity(const QString &computer, const QString &user);

// Whether the running user may create files in the program folder.
bool ProgramFolderWritable();
// The file that `cmake --install` (and so the Debian package) puts into the installed program folder.
inline const QString InstalledMarkerName = QStringLiteral("kartolin-installed");
// Whether the program folder holds that file.
bool ProgramFolderInstalled();
// Whether user files (UsersFiles, Temp, the database file in use) live in the program folder: a build
// folder or a portable copy that the user may write; never an installed program.
bool UserFilesBesideProgram();
// Where tools the program installs itself go (the ExifTool update's "exiftool_files"): the program
// folder when user files live there, else UserDataFolder().
QString ToolFolder();
// $XDG_DATA_HOME/Kartolin, or ~/.local/share/Kartolin when the variable is unset or not absolute.
QString UserDataFolder();

QString DataBaseFolder();   // <program>/DataBase
QString SqlFolder();        // <program>/DataBase/SQL
// <program>/DataBase/Kartolin.Sqlite; unless UserFilesBesideProgram(), <user work folder>/DataBase/Kartolin.Sqlite,
// copied from the program folder's file when it does not exist yet.
QString DatabaseFilePath();
QString HelpFolder();       // <program>/Help
QString HtmlFolder();       // <program>/Html
QString ProgramTempFolder(); // <program>/Temp, or <UserDataFolder>/Temp unless UserFilesBesideProgram()

// "UsersFiles/<computer>_<user>" in the program folder (in UserDataFolder unless UserFilesBesideProgram()), both levels
// created when missing; no trailing separator.
QString UserWorkFolder();
// Joins a relative path (one leading '/' or '\' dropped, '\' read as '/') to UserWorkFolder(),
// creates every missing folder of the result's folder part and returns the full path.
QString UserWorkFile(const QString &relativePath);

// This run's own work folder, "Temp/<pid>-<random>" in the user work folder: every temporary file of the
// process (command files, ExifTool's CSV, map pages) is made here, so that any number of
// programs and windows of the same user never share a work file. Created on first use; at that moment the
// folders that processes which no longer exist left behind are removed (a live process's folder is never
// touched). The folder and its files stay readable while the run lasts, as the record of what ran, and are
// removed when the application object ends (RemoveRunWorkFolders).
QString RunWorkFolder();
// A file of this run's work folder: RunWorkFolder() + "/" + name.
QString RunWorkFile(const QString &name);
// Removes every run work folder that this process made (done by itself when the application ends).
void RemoveRunWorkFolders();
// Removes the run work folders of processes that are gone from a Temp folder, never a live process's.
void RemoveStaleRunWorkFolders(const QString &tempFolder);
// Removes the user work folder with everything in it (settings, lists, temporary files, this run's work
// folders), except the run work folders of other live processes: another window of the same user goes on
// working with its own files. The folders that lead to those stay, emptied of everything else.
void RemoveUserWorkFolder();

// ExifTool: the program's own copy when present (first ToolFolder()'s exiftool_files/exiftool, the
// distribution the ExifTool update unpacks, then the program folder's exiftool), else the name alone so that it is found on PATH.
QString ExifToolPath();

// GPSBabel, the converter of track formats other than GPX: the program folder's copy when present, else the
// name alone so that it is found on PATH.
QString GpsBabelPath();
