#pragma once
// What the program sets up on its application object before any window exists: Qt's own texts
// (standard buttons, file and colour dialogs) in Japanese and a Japanese font for every window.

class QApplication;

// Loads Qt's Japanese translation (qtbase_ja of the Qt installation); false when it is not installed.
bool InstallJapaneseQtTranslation(QApplication &app);
// Makes IPA P Gothic the application font when the system has it; false otherwise.
bool UseJapaneseFont(QApplication &app);
