// Starts the mock web services on 127.0.0.1 for trying the elevation and place-name commands by hand:
//   build/tests/kartolin_mock_services [--port N] [--configure PROGRAM_FOLDER | --unconfigure PROGRAM_FOLDER]
// --configure points the [Network] hosts of that program folder's settings file at this server (and
// keeps running); --unconfigure writes the real hosts back and ends. Ctrl+C ends the server.

#include "base/Paths.h"
#include "base/Settings.h"
#include "base/WebServices.h"

#include "MockHttpServer.h"
#include "ServiceMocks.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    quint16 port = 0;
    QString configure, unconfigure;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--port") && i + 1 < args.size())
            port = quint16(args.at(++i).toUInt());
        else if (args.at(i) == QLatin1String("--configure") && i + 1 < args.size())
            configure = args.at(++i);
        else if (args.at(i) == QLatin1String("--unconfigure") && i + 1 < args.size())
            unconfigure = args.at(++i);
        else {
            QTextStream(stderr) << "usage: kartolin_mock_services [--port N] [--configure PROGRAM_FOLDER | "
                                   "--unconfigure PROGRAM_FOLDER]\n";
            return 2;
        }
    }
    QTextStream out(stdout);
    if (!unconfigure.isEmpty()) {
        SetProgramFolder(unconfigure);
        IniFile ini;
        WebServiceSettings().save(ini);
        out << "real service hosts written to " << ini.path() << "\n";
        return 0;
    }
    MockHttpServer server;
    server.setHandler(ServiceMockReply);
    if (!server.listen(port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    const QString base = server.url(QStringLiteral("/")).toString();
    out << "mock web services on " << base << "\n";
    if (!configure.isEmpty()) {
        SetProgramFolder(configure);
        IniFile ini;
        WebServiceSettings s;
        s.gsiElevationHost = s.gsiReverseGeocoderHost = s.gsiMapHost = s.naroHost = s.yahooHost = QUrl(base);
        s.save(ini);
        out << "[Network] hosts of " << ini.path() << " now point here\n";
    } else {
        out << "[Network] keys for Kartolin.ini: GsiElevationHost, GsiReverseGeocoderHost, GsiMapHost, NaroHost, "
               "YahooHost = "
            << base << "\n";
    }
    out.flush();
    return app.exec();
}
