#include "base/WebServices.h"

#include "base/KartolinSettings.h"
#include "base/Settings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace IniKeys;

namespace {

QUrl hostSetting(const IniFile &ini, const QString &key, const QUrl &def)
{
    const QUrl url(ini.readString(Network, key, def.toString()).trimmed());
    const bool usable = url.isValid() && !url.host().isEmpty()
                        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    return usable ? url : def;
}

} // namespace

WebServiceSettings WebServiceSettings::load(const IniFile &ini)
{
    WebServiceSettings s;
    s.gsiElevationHost = hostSetting(ini, GsiElevationHostKey, s.gsiElevationHost);
    s.gsiReverseGeocoderHost = hostSetting(ini, GsiReverseGeocoderHostKey, s.gsiReverseGeocoderHost);
    s.gsiMapHost = hostSetting(ini, GsiMapHostKey, s.gsiMapHost);
    s.naroHost = hostSetting(ini, NaroHostKey, s.naroHost);
    s.yahooHost = hostSetting(ini, YahooHostKey, s.yahooHost);
    const QString appId = ini.readString(Network, YahooAppIdKey, s.yahooAppId).trimmed();
    if (!appId.isEmpty())
        s.yahooAppId = appId;
    const int limit = ini.readInteger(Network, TimeLimitSecondsKey, s.timeLimitSeconds);
    if (limit > 0 && limit <= 3600)
        s.timeLimitSeconds = limit;
    return s;
}

WebServiceSettings WebServiceSettings::load() { return load(IniFile()); }

void WebServiceSettings::save(IniFile &ini) const
{
    ini.writeString(Network, GsiElevationHostKey, gsiElevationHost.toString());
    ini.writeString(Network, GsiReverseGeocoderHostKey, gsiReverseGeocoderHost.toString());
    ini.writeString(Network, GsiMapHostKey, gsiMapHost.toString());
    ini.writeString(Network, NaroHostKey, naroHost.toString());
    ini.writeString(Network, YahooHostKey, yahooHost.toString());
    ini.writeString(Network, YahooAppIdKey, yahooAppId);
    ini.writeInteger(Network, TimeLimitSecondsKey, timeLimitSeconds);
}

QUrl ServiceUrl(const QUrl &host, const QString &path, const QString &query)
{
    QUrl url = host;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(query, QUrl::TolerantMode);
    return url;
}

HttpClient::HttpClient(int timeLimitSeconds)
    : m_manager(std::make_unique<QNetworkAccessManager>()), m_timeLimitMs(timeLimitSeconds * 1000)
{
}

HttpClient::~HttpClient() = default;

HttpAnswer HttpClient::get(const QUrl &url)
{
    ++m_requests;
    HttpAnswer answer;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(m_manager->get(request));

    bool timedOut = false;
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            reply->abort();
            loop.quit();
        });
        timer.start(m_timeLimitMs);
        loop.exec();
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    const QString address = url.toDisplayString();
    if (timedOut) {
        answer.error = QStringLiteral("%1 から %2 秒以内に応答がありませんでした")
                           .arg(address)
                           .arg(m_timeLimitMs / 1000.0);
    } else if (status.isValid() && (answer.status < 200 || answer.status > 299)) {
        answer.error = QStringLiteral("%1 のダウンロードに失敗しました: HTTP %2").arg(address).arg(answer.status);
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.error = QStringLiteral("%1 のダウンロードに失敗しました: %2").arg(address, reply->errorString());
    } else {
        answer.body = reply->readAll();
        answer.ok = true;
    }
    return answer;
}
