/*
 * Runs size- and time-bounded requests on Qt's network stack, and builds downloads and the
 * internet check on them. StartBoundedRequest connects a reply's signals to one shared
 * TransferState. readyRead hands pieces to the sink while counting bytes, a single-shot timer and
 * the size checks abort the reply, and the finished handler builds the TransferResult once and
 * calls `done`. RunBoundedRequest waits for that result in a local event loop. DownloadUrlToFile
 * streams the body into a CheckedFileWriter and commits only on success, and the InternetAvailable
 * functions send a HEAD request to the probe address and accept only status 200.
 */
#include "base/Internet.h"

#include "base/CheckedWrite.h"
#include "base/KartolinSettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <QNetworkRequest>

namespace {

// The lambdas share this through a shared_ptr, so it lives as long as any connection that uses it.
struct TransferState
{
    TransferResult result;
    qint64 received = 0;
    bool stopped = false; // the sink refused a piece
    // Guards against handling the end twice.
    bool ended = false;
};

QNetworkRequest probeRequest(const QUrl &probeUrl)
{
    QNetworkRequest request(probeUrl);
    // Redirects are not followed, so a 3xx answer keeps its status and fails the check for 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Always asks the network, so a cached answer cannot stand in for a live connection.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

} // namespace

void StartBoundedRequest(const QNetworkRequest &request, bool head, const TransferLimits &limits, QObject *context,
                         std::function<bool(const QByteArray &piece)> sink,
                         std::function<void(const TransferResult &result)> done, QNetworkAccessManager *manager)
{
    // A manager of its own dies with `context`, and the request with it; through a shared manager the
    // reply is handed to `context` instead, so that destroying `context` still ends the request.
    const bool ownManager = manager == nullptr;
    if (ownManager)
        manager = new QNetworkAccessManager(context);
    QNetworkReply *reply = head ? manager->head(request) : manager->get(request);
    if (!ownManager)
        reply->setParent(context);
    auto state = std::make_shared<TransferState>();
    // The timer is the reply's child and is deleted with it.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // Every flag is set before abort(), which reports the end at once.
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
        state->result.timedOut = true;
        reply->abort();
    });
    const auto take = [reply, state, limits, sink] {
        // After any stop, further data is ignored, so the sink never gets a piece after it refused
        // one or after the limit was passed.
        if (state->result.overSize || state->result.timedOut || state->stopped)
            return;
        const QByteArray piece = reply->readAll();
        if (piece.isEmpty())
            return;
        state->received += piece.size();
        // With a 64 KiB limit, pieces of 60 KiB and then 8 KiB make 68 KiB. The second piece
        // aborts the request and never reaches the sink.
        if (state->received > limits.maxBytes) {
            state->result.overSize = true;
            reply->abort();
            return;
        }
        if (sink && !sink(piece)) {
            state->stopped = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    // A body announced larger than the limit is not read at all (a HEAD answer announces a body it
    // does not send).
    if (!head) {
        // The total is -1 when the size is not announced, and then it never exceeds the limit.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, state, limits](qint64, qint64 total) {
            if (total > limits.maxBytes && !state->result.overSize && !state->result.timedOut) {
                state->result.overSize = true;
                reply->abort();
            }
        });
    }
    // Becomes null when `context` is destroyed, which keeps `done` from running afterwards.
    QPointer<QObject> alive = context;
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, manager, ownManager, deadline, state, take, done, alive] {
        if (state->ended)
            return;
        state->ended = true;
        // Reads body data still buffered when the end arrives, before the result is built.
        take();
        deadline->stop();
        TransferResult &result = state->result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With no HTTP status (a transport failure), the status is 0.
        result.status = status.isValid() ? status.toInt() : 0;
        result.url = reply->url();
        if (reply->error() != QNetworkReply::NoError)
            result.transportError = reply->errorString();
        result.finished = reply->error() == QNetworkReply::NoError && !result.overSize && !result.timedOut && !state->stopped;
        // deleteLater is used because this runs inside the reply's own signal.
        reply->deleteLater();
        if (ownManager)
            manager->deleteLater();
        if (done && alive)
            done(result);
    });
    deadline->start(limits.deadlineMs);
}

TransferResult RunBoundedRequest(const QNetworkRequest &request, bool head, const TransferLimits &limits,
                                 std::function<bool(const QByteArray &piece)> sink, bool excludeUserInput,
                                 QNetworkAccessManager *manager)
{
    // The stack object is `context`: on return, its destructor deletes the reply and any manager
    // of its own.
    QObject context;
    std::optional<TransferResult> result;
    QEventLoop loop;
    StartBoundedRequest(
        request, head, limits, &context, std::move(sink),
        [&result, &loop](const TransferResult &r) {
            result = r;
            loop.quit();
        },
        manager);
    // `done` may already have run during StartBoundedRequest; in that case exec() would wait for a
    // quit that has already happened.
    if (!result)
        loop.exec(excludeUserInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    return *result;
}

bool DownloadUrlToFile(const QUrl &url, const QString &file, const TransferLimits &limits)
{
    // An invalid address, or a folder that cannot be created, fails before anything is sent.
    if (!url.isValid() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // The writer is opened first, so a folder that refuses the file fails without using the
    // network.
    CheckedFileWriter out(file);
    if (!out.open())
        return false;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The body goes to the file as it arrives, so that large archives never sit in memory.
    const TransferResult result = RunBoundedRequest(request, false, limits, [&out](const QByteArray &piece) {
        return out.write(piece);
    });
    // ok() accepts 2xx or status 0. A failed file write refuses the piece, which leaves `finished`
    // false. cancel removes the partial file.
    if (!result.ok()) {
        out.cancel();
        return false;
    }
    return out.commit();
}

bool InternetAvailable(const QUrl &probeUrl, const TransferLimits &limits)
{
    const TransferResult result = RunBoundedRequest(probeRequest(probeUrl), true, limits, {});
    // Anything else, including a redirect status or a timeout, gives false.
    return result.finished && result.status == 200;
}

bool InternetAvailable()
{
    return InternetAvailable(QUrl(InternetProbeUrl(IniFile())));
}

void InternetAvailableLater(const QUrl &probeUrl, QObject *context, std::function<void(bool available)> done,
                            const TransferLimits &limits)
{
    // No sink is needed: a HEAD answer carries no body.
    StartBoundedRequest(probeRequest(probeUrl), true, limits, context, {},
                        [done = std::move(done)](const TransferResult &result) {
                            if (done)
                                done(result.finished && result.status == 200);
                        });
}
