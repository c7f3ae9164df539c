/*
 * Configures the application object before any window is made: Qt's Japanese translation and, when
 * installed, the IPAPGothic font.
 */
#include "mainwindow/Application.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallJapaneseQtTranslation(QApplication &app)
{
    // Parented to the application so it lives as long as the application; deleted at once if
    // loading fails.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QApplication::installTranslator(translator);
}

bool UseJapaneseFont(QApplication &app)
{
    const QString family = QStringLiteral("IPAPGothic");
    if (!QFontDatabase::families().contains(family))
        return false;
    // Starts from the current font, so only the family changes and the size stays.
    QFont font = app.font();
    font.setFamily(family);
    app.setFont(font);
    return true;
}
