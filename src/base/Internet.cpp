#include "base/Internet.h"

#include "base/CheckedWrite.h"
#include "base/KartolinSettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Waits in a local event loop, so that windows keep painting, until the reply has finished.
void waitFor(QNetworkReply *reply)
{
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// A reply that finished without a transport error and, for HTTP, with a status from lowest to highest.
bool succeeded(const QNetworkReply *reply, int lowest, int highest)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) // not HTTP (a file: address)
        return true;
    return status.toInt() >= lowest && status.toInt() <= highest;
}

} // namespace

bool DownloadUrlToFile(const QUrl &url, const QString &file)
{
    if (!url.isValid() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    CheckedFileWriter out(file);
    if (!out.open())
        return false;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = manager.get(request);
    // The body goes to the file as it arrives, so that large archives never sit in memory.
    bool written = true;
    const auto store = [reply, &out, &written] {
        const QByteArray data = reply->readAll();
        if (written && !out.write(data)) {
            written = false;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, store);
    waitFor(reply);
    store();
    const bool ok = written && succeeded(reply, 200, 299);
    delete reply;
    if (!ok) {
        out.cancel();
        return false;
    }
    return out.commit();
}

bool InternetAvailable(const QUrl &probeUrl)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(probeUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = manager.head(request);
    waitFor(reply);
    const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200
                    && reply->error() == QNetworkReply::NoError;
    delete reply;
    return ok;
}

bool InternetAvailable()
{
    return InternetAvailable(QUrl(InternetProbeUrl(IniFile())));
}
