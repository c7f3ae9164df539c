/*
 * Service hosts, the app id and the time limit come from the [Network] section, and any unusable
 * value keeps its default. ServiceUrl joins a host with a path and a query. HttpClient::get runs
 * one bounded request through its own network manager. It turns the transfer result into an
 * HttpAnswer whose error text names the address.
 */
#include "base/WebServices.h"

#include "base/Internet.h"
#include "base/KartolinSettings.h"
#include "base/Settings.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <algorithm>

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
    // A blank app id keeps the default.
    const QString appId = ini.readString(Network, YahooAppIdKey, s.yahooAppId).trimmed();
    if (!appId.isEmpty())
        s.yahooAppId = appId;
    // Values outside 1 to 3600 seconds keep the default: 0 or 7200 leave 30, and so does
    // non-numeric text, because readInteger returns the default for it.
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
    // An empty query also clears any query the host URL carried.
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(query, QUrl::TolerantMode);
    return url;
}

std::optional<QString> AnswerText(const QByteArray &body)
{
    // The whole body is decoded at once, so any invalid UTF-8 byte anywhere sets hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QString UnreadableAnswerMessage(const QUrl &url, const QString &problem)
{
    return QStringLiteral("%1 の応答を読めません: %2").arg(url.toDisplayString(), problem);
}

// The limit is kept in milliseconds, so 30 seconds becomes 30000.
HttpClient::HttpClient(int timeLimitSeconds, qint64 maxBodyBytes)
    : m_manager(std::make_unique<QNetworkAccessManager>()), m_timeLimitMs(timeLimitSeconds * 1000),
      m_maxBodyBytes(maxBodyBytes)
{
}

HttpClient::~HttpClient() = default;

HttpAnswer HttpClient::get(const QUrl &url)
{
    // Every call is counted, failed ones included.
    ++m_requests;
    HttpAnswer answer;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // One deadline for the whole request, redirects included; the body is taken as it arrives and the
    // request stopped at the size limit. The client's one manager keeps connections open between requests.
    QByteArray body;
    const TransferResult result = RunBoundedRequest(
        request, false, TransferLimits{m_maxBodyBytes, m_timeLimitMs},
        [&body](const QByteArray &piece) {
            body += piece;
            return true;
        },
        false, m_manager.get());
    answer.status = result.status;
    const QString address = url.toDisplayString();
    // Timeout and size overrun are reported before the status. A non-2xx status is named even when
    // the body arrived, for example "HTTP 404". Only when no status is known is an unfinished
    // transfer reported with the transport error. The time is shown in seconds, so 2500 ms reads
    // 2.5.
    if (result.timedOut) {
        answer.error = QStringLiteral("%1 から %2 秒以内に応答がありませんでした")
                           .arg(address)
                           .arg(m_timeLimitMs / 1000.0);
    } else if (result.overSize) {
        answer.error = QStringLiteral("%1 の応答が大きすぎます (%2 バイトを超えました)").arg(address).arg(m_maxBodyBytes);
    } else if (result.status != 0 && (result.status < 200 || result.status > 299)) {
        answer.error = QStringLiteral("%1 のダウンロードに失敗しました: HTTP %2").arg(address).arg(result.status);
    } else if (!result.finished) {
        answer.error = QStringLiteral("%1 のダウンロードに失敗しました: %2").arg(address, result.transportError);
    } else {
        // The body is kept only on success; a failed answer's body stays empty.
        answer.body = std::move(body);
        answer.ok = true;
    }
    return answer;
}
