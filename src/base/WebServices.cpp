#include "base/WebServices.h"

#include "base/KartolinSettings.h"
#include "base/Settings.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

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

std::optional<QString> AnswerText(const QByteArray &body)
{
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

HttpClient::HttpClient(int timeLimitSeconds, qint64 maxBodyBytes)
    : m_manager(std::make_unique<QNetworkAccessManager>()), m_timeLimitMs(timeLimitSeconds * 1000),
      m_maxBodyBytes(maxBodyBytes)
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
    // One deadline for the whole request: it is not renewed by redirects or by data arriving.
    const QDeadlineTimer deadline(m_timeLimitMs);
    std::unique_ptr<QNetworkReply> reply(m_manager->get(request));

    enum class Stop { None, TimedOut, TooLarge };
    Stop stop = Stop::None;
    QByteArray body;
    // The body is taken as it arrives, so that an answer over the limit is stopped at the limit instead
    // of growing in the reply's buffer until the deadline.
    const auto take = [&] {
        if (stop != Stop::None)
            return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > m_maxBodyBytes || body.size() + reply->bytesAvailable() > m_maxBodyBytes) {
            stop = Stop::TooLarge;
            reply->abort();
            return;
        }
        body += reply->readAll();
    };
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, take);
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
            take();
            if (stop != Stop::None)
                loop.quit();
        });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (stop == Stop::None)
                stop = Stop::TimedOut;
            reply->abort();
            loop.quit();
        });
        timer.start(std::max<qint64>(0, deadline.remainingTime()));
        if (!reply->isFinished())
            loop.exec();
    }
    if (stop == Stop::None && reply->isFinished())
        take();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    const QString address = url.toDisplayString();
    if (stop == Stop::TimedOut) {
        answer.error = QStringLiteral("%1 から %2 秒以内に応答がありませんでした")
                           .arg(address)
                           .arg(m_timeLimitMs / 1000.0);
    } else if (stop == Stop::TooLarge) {
        answer.error = QStringLiteral("%1 の応答が大きすぎます (%2 バイトを超えました)").arg(address).arg(m_maxBodyBytes);
    } else if (status.isValid() && (answer.status < 200 || answer.status > 299)) {
        answer.error = QStringLiteral("%1 のダウンロードに失敗しました: HTTP %2").arg(address).arg(answer.status);
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.error = QStringLiteral("%1 のダウンロードに失敗しました: %2").arg(address, reply->errorString());
    } else {
        answer.body = std::move(body);
        answer.ok = true;
    }
    return answer;
}
