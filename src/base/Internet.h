#pragma once
// Downloads and the internet check. They are kept apart from the other small helpers so that programs
// that never go online (kartolin-cli's offline verbs) do not load the network libraries.
//
// Every request here has a size limit (bytes of the answer body, also when the server announces more)
// and a deadline for the whole request, connecting and TLS included: a server that never answers or
// never stops sending ends in a failure, not in a wait without end.

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

struct TransferLimits
{
    qint64 maxBytes = 0; // the answer body may hold at most this many bytes
    int deadlineMs = 0;  // the whole request, from sending to the last byte
};

namespace NetworkLimits {
// An update archive (the program's distribution, ExifTool, SQLite) is some ten MB; a slow line gets
// half an hour.
inline constexpr TransferLimits Download{512LL * 1024 * 1024, 30 * 60 * 1000};
// A web page or a small text (version page, checksum list).
inline constexpr TransferLimits Page{4LL * 1024 * 1024, 60 * 1000};
// The internet check: a HEAD request, no body expected.
inline constexpr TransferLimits Probe{64 * 1024, 15 * 1000};
} // namespace NetworkLimits

// What a bounded request ended with.
struct TransferResult
{
    bool finished = false;   // the whole answer arrived without a transport error
    bool overSize = false;   // stopped: the body was larger than the limit
    bool timedOut = false;   // stopped: the deadline passed
    int status = 0;          // the HTTP status, 0 when none arrived (or not HTTP)
    QUrl url;                // the address that answered, after redirects
    QString transportError;  // the network's own error text when the request failed below HTTP, else empty
    bool ok(int lowest = 200, int highest = 299) const
    {
        return finished && (status == 0 || (status >= lowest && status <= highest));
    }
};

// Sends a GET (or, with `head`, a HEAD) request without waiting. Each piece of the body goes to `sink` as it
// arrives (false from it stops the request); `done` runs once on `context`'s thread when the request ended,
// never after `context` is gone (destroying `context` cancels the request). The request goes through
// `manager` when one is given (a client that sends many requests keeps its connections open that way),
// otherwise through a network manager of its own that lives as a child of `context`.
void StartBoundedRequest(const QNetworkRequest &request, bool head, const TransferLimits &limits, QObject *context,
                         std::function<bool(const QByteArray &piece)> sink,
                         std::function<void(const TransferResult &result)> done,
                         QNetworkAccessManager *manager = nullptr);

// The same, waiting in a local event loop (with `excludeUserInput`, clicks and keys wait until the end).
TransferResult RunBoundedRequest(const QNetworkRequest &request, bool head, const TransferLimits &limits,
                                 std::function<bool(const QByteArray &piece)> sink, bool excludeUserInput = false,
                                 QNetworkAccessManager *manager = nullptr);

// ---- Network ------------------------------------------------------------------------------------------
// Downloads the address into the file and waits (a local event loop keeps the window painting). Creates
// the file's folders; redirects are followed, TLS certificates verified. The file is replaced atomically
// and only when the whole answer arrived with a 2xx status within the limits; any error gives false and
// leaves an existing file as it was.
bool DownloadUrlToFile(const QUrl &url, const QString &file, const TransferLimits &limits = NetworkLimits::Download);

// Sends a HEAD request to the probe address and waits; true only when it answers with status 200
// (a redirect counts as no answer). Any error, and no answer before the deadline, gives false.
bool InternetAvailable(const QUrl &probeUrl, const TransferLimits &limits = NetworkLimits::Probe);
// The same with the probe address of the settings file ([Network] InternetProbeUrl).
bool InternetAvailable();
// The same without waiting: `done` gets the answer on `context`'s thread.
void InternetAvailableLater(const QUrl &probeUrl, QObject *context, std::function<void(bool available)> done,
                            const TransferLimits &limits = NetworkLimits::Probe);
