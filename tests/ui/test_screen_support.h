#pragma once
// Window placement tests need a screen larger than the main window: the offscreen platform's own is
// 800x600. KARTOLIN_LARGE_SCREEN_TEST_MAIN(TestClass) starts the test on one offscreen screen of
// 1600x1000 (a configuration file of the offscreen platform), then runs the test class.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

// Returns the configuration file, which the platform reads when the application starts.
inline QString UseLargeOffscreenScreen()
{
    const QString config = QDir::temp().filePath(QStringLiteral("kartolin-test-screen-%1.json")
                                                     .arg(QCoreApplication::applicationPid()));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(config));
    f.write(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 1600, "height": 1000,
                             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    return config;
}

#define KARTOLIN_LARGE_SCREEN_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char *argv[])                                                                               \
    {                                                                                                              \
        const QString screenConfig = UseLargeOffscreenScreen();                                                   \
        QApplication app(argc, argv);                                                                              \
        QFile::remove(screenConfig);                                                                               \
        TestClass test;                                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
        return QTest::qExec(&test, argc, argv);                                                                    \
    }
