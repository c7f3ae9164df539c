// The window side of the update commands: the notice item after the start-up check, the Help command
// without an update site, and the web-view runtime check.
#include "MockHttpServer.h"
#include "TestSupport.h"

#include "base/KartolinFunc.h"
#include "base/KartolinSettings.h"
#include "base/Settings.h"
#include "base/UserPrompt.h"
#include "maintenance/ProgramUpdate.h"
#include "maintenance/ui/UpdateCommands.h"

#include <QAction>
#include <QApplication>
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
        CheckPublishedVersionAtStart(&notice);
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
        CheckPublishedVersionAtStart(&notice);
        QVERIFY(!notice.isVisible());
        QVERIFY(prompt.asked().isEmpty());
        RunDownloadNewVer(nullptr, &notice);
        QCOMPARE(prompt.texts(), QStringList({UpdateText::NoSite}));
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
