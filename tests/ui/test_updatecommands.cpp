// The window side of the update commands: the notice item after the start-up check, the Help command
// without an update site, and the web-view runtime check.
#include "MockHttpServer.h"
#include "TestSupport.h"
#include "test_mainwindow_support.h"

#include "base/KartolinFunc.h"
#include "base/KartolinSettings.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "maintenance/ProgramUpdate.h"
#include "maintenance/ui/UpdateCommands.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

class TestUpdateCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noticeFollowsThePublishedVersion_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<bool>("visible");
        const QStringList parts = ProgramVersion().split(QLatin1Char('.'));
        QTest::newRow("newer") << QStringLiteral("%1.%2.0.001").arg(parts[0]).arg(parts[1].toInt() + 10) << true;
        QTest::newRow("same") << ProgramVersion() << false;
        QTest::newRow("older") << QStringLiteral("0.9.0.001") << false;
        QTest::newRow("no version on the page") << QString() << false;
    }
    void noticeFollowsThePublishedVersion()
    {
        QFETCH(QString, published);
        QFETCH(bool, visible);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved;
        trusting.addCaCertificates(TestDataPath(QStringLiteral("network/localhost.crt")));
        QSslConfiguration::setDefaultConfiguration(trusting);

        TestProgramFolder folder;
        MockHttpServer site;
        QVERIFY(site.listenTls(TestDataPath(QStringLiteral("network/localhost.crt")),
                               TestDataPath(QStringLiteral("network/localhost.key"))));
        site.setReply(QStringLiteral("/"), {200, "ok"});
        site.setReply(QStringLiteral("/kartolin/"),
                      {200, "<html>Kartolin<span class=\"version\">" + published.toUtf8() + "</span></html>", "text/html"});
        {
            IniFile ini;
            ini.writeString(IniKeys::Network, IniKeys::InternetProbeUrlKey, site.url().toString());
            ini.writeString(UpdateKeys::Section, UpdateKeys::ProgramPageUrl, site.url(QStringLiteral("/kartolin/")).toString());
        }
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        QAction notice;
        notice.setVisible(false);
        // The check returns at once; the notice follows when the answer comes.
        const QPointer<QObject> check = CheckPublishedVersionAtStart(&notice);
        QVERIFY(!check.isNull());
        QVERIFY(!notice.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), 120000);
        QCOMPARE(notice.isVisible(), visible);
        QVERIFY(prompt.asked().isEmpty());
        QSslConfiguration::setDefaultConfiguration(saved);
    }

    void withoutSiteTheStartIsSilentAndHelpSaysSo()
    {
        TestProgramFolder folder;
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        QAction notice;
        notice.setVisible(false);
        const QPointer<QObject> check = CheckPublishedVersionAtStart(&notice);
        QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), 120000);
        QVERIFY(!notice.isVisible());
        QVERIFY(prompt.asked().isEmpty());
        RunDownloadNewVer(nullptr, &notice);
        QCOMPARE(prompt.texts(), QStringList({UpdateText::NoSite}));
    }

    // Without internet the start says so once, when the check's answer comes.
    void withoutInternetTheStartSaysSo()
    {
        TestProgramFolder folder;
        {
            IniFile ini;
            ini.writeString(IniKeys::Network, IniKeys::InternetProbeUrlKey, MockHttpServer::refusedUrl().toString());
            ini.writeString(UpdateKeys::Section, UpdateKeys::ProgramPageUrl, QStringLiteral("https://127.0.0.1:9/kartolin/"));
        }
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        QAction notice;
        notice.setVisible(false);
        const QPointer<QObject> check = CheckPublishedVersionAtStart(&notice);
        QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), 120000);
        QVERIFY(!notice.isVisible());
        QCOMPARE(prompt.texts(), QStringList({UpdateText::NoInternet}));
    }

    // An update site that takes the connection and never answers: the main window comes up and works at
    // once; the check waits on its own and ends with the window.
    void silentUpdateSiteDoesNotHoldTheWindow()
    {
        TestProgramFolder folder;
        MockHttpServer probe;
        QVERIFY(probe.listen());
        probe.setReply(QStringLiteral("/"), {200, "ok"});
        // Takes every connection and never answers; notes when the client gives one up.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        bool reached = false;
        bool givenUp = false;
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection()) {
                reached = true;
                connect(socket, &QTcpSocket::disconnected, &silent, [&givenUp] { givenUp = true; });
            }
        });
        {
            IniFile ini;
            ini.writeString(IniKeys::Network, IniKeys::InternetProbeUrlKey, probe.url().toString());
            ini.writeString(UpdateKeys::Section, UpdateKeys::ProgramPageUrl,
                            QStringLiteral("https://127.0.0.1:%1/kartolin/").arg(silent.serverPort()));
        }
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        KartolinRun run(folder); // waits until the window is exposed and the previous run reopened
        QVERIFY(run.window->isVisible());
        QAction *notice = run.action("ActionUpgrade");
        QVERIFY(!notice->isVisible());
        // The check reaches the site and keeps waiting for it while the window is up: no request was
        // given up (at its deadline) before the window came.
        QTRY_VERIFY_WITH_TIMEOUT(reached, 60000);
        QVERIFY(!givenUp);
        QVERIFY(!notice->findChildren<QObject *>().isEmpty());
        // The window answers commands meanwhile.
        run.action("ActionConfigSet")->trigger();
        QTRY_VERIFY(run.config()->isVisible());
        run.config()->hide();
        QVERIFY(prompt.asked().isEmpty());
        run.close();
        QTRY_VERIFY(!run.window->isVisible());
    }

    void webEngineStarts()
    {
        ScriptedPrompt prompt;
        ScopedPrompt scoped(&prompt);
        QVERIFY(WebViewRuntimeStarts());
        QVERIFY(EnsureWebView2Runtime());
        QVERIFY(prompt.asked().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestUpdateCommands test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_updatecommands.moc"
