#pragma once
// The one HTTP client of the program's web-service look-ups, and where those services are.
//
// Every request is a GET whose whole answer is kept in memory. TLS certificates are verified (Qt's
// default, never switched off). Every request has a deadline for the whole of it (connecting, redirects
// and every read together) and a size limit for its answer; a request that runs over either is aborted
// and reported as failed like any other failure. While a request waits, a local event loop keeps the
// windows painting and responsive.
//
// The hosts (scheme, host and port) of the services are settings of the [Network] section, defaulting
// to the real services; tests point them at a mock server on 127.0.0.1.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class IniFile;
class QNetworkAccessManager;

namespace IniKeys {
inline const QString TimeLimitSecondsKey = QStringLiteral("TimeLimitSeconds");
inline const QString GsiElevationHostKey = QStringLiteral("GsiElevationHost");
inline const QString GsiReverseGeocoderHostKey = QStringLiteral("GsiReverseGeocoderHost");
inline const QString GsiMapHostKey = QStringLiteral("GsiMapHost");
inline const QString NaroHostKey = QStringLiteral("NaroHost");
inline const QString YahooHostKey = QStringLiteral("YahooHost");
inline const QString YahooAppIdKey = QStringLiteral("YahooAppId");
} // namespace IniKeys

struct WebServiceSettings
{
    static inline const QString DefaultYahooAppId =
        QStringLiteral("Qx7tLm3RvB9kWs2NcE5hYp8GdU4fJa6ZqT1oXr0MnV3bKe7SgH2wPl9-");

    QUrl gsiElevationHost = QUrl(QStringLiteral("https://cyberjapandata2.gsi.go.jp"));
    QUrl gsiReverseGeocoderHost = QUrl(QStringLiteral("https://mreversegeocoder.gsi.go.jp"));
    QUrl gsiMapHost = QUrl(QStringLiteral("https://maps.gsi.go.jp"));
    QUrl naroHost = QUrl(QStringLiteral("https://aginfo.cgk.affrc.go.jp"));
    QUrl yahooHost = QUrl(QStringLiteral("https://map.yahooapis.jp"));
    QString yahooAppId = DefaultYahooAppId;
    int timeLimitSeconds = 30;

    // From the [Network] section; a missing or unusable value keeps its default.
    static WebServiceSettings load(const IniFile &ini);
    // From the user's settings file.
    static WebServiceSettings load();
    void save(IniFile &ini) const;
};

// The address of a path on a service host with a query, the query text used as it is given.
QUrl ServiceUrl(const QUrl &host, const QString &path, const QString &query);

// The answer body as text when it is valid UTF-8 (a leading byte-order mark dropped); none otherwise. An
// answer that is not text is no answer of a service, whatever bytes it holds.
std::optional<QString> AnswerText(const QByteArray &body);

// The failure of a request whose answer arrived but is not the service's own: it names the address.
QString UnreadableAnswerMessage(const QUrl &url, const QString &problem);

struct HttpAnswer
{
    bool ok = false;  // a complete answer with a 2xx status arrived
    int status = 0;   // HTTP status, 0 when none arrived
    QByteArray body;
    QString error;    // why it failed (names the address); empty when ok
};

class HttpClient
{
public:
    // No answer of the services comes near this (muni.js, the largest, is about 150 KB).
    static constexpr qint64 DefaultMaxBodyBytes = 4 * 1024 * 1024;

    explicit HttpClient(int timeLimitSeconds = 30, qint64 maxBodyBytes = DefaultMaxBodyBytes);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // GET, waiting at most the time limit from start to end, and reading at most the size limit. Redirects
    // are followed (within the same deadline).
    HttpAnswer get(const QUrl &url);

    int timeLimitMilliseconds() const { return m_timeLimitMs; }
    void setTimeLimitMilliseconds(int ms) { m_timeLimitMs = ms; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    int requestCount() const { return m_requests; }

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    int m_timeLimitMs;
    qint64 m_maxBodyBytes;
    int m_requests = 0;
};
