#include "MockHttpServer.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any other status still gets a reason phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

// The request once its head and the body announced by Content-Length have arrived; false while incomplete.
bool parseRequest(const QByteArray &buffer, MockHttpServer::Request &request)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype contentLength = 0;
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        // Header names match in any case; a missing or non-numeric Content-Length counts as 0, so
        // a request without a body is complete once the blank line has arrived.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            contentLength = line.mid(colon + 1).trimmed().toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    // A head ending at index 50 gives bodyStart 54; with Content-Length 10 the buffer needs 64
    // bytes before the request is taken.
    if (buffer.size() < bodyStart + contentLength)
        return false;
    request.method = requestLine.value(0);
    request.target = QString::fromUtf8(requestLine.value(1));
    request.body = buffer.mid(bodyStart, contentLength);
    return true;
}

QByteArray answerText(const MockHttpServer::Request &request, const MockHttpServer::Reply &reply)
{
    using Sending = MockHttpServer::Reply::Sending;
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    answer += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.sending != Sending::Whole) {
        // The body runs until the connection closes.
        answer += "Connection: close\r\n\r\n";
        return answer;
    }
    // The larger of announcedLength and the body size is announced. With 1000 announced and a
    // 10-byte body, the client waits for 990 bytes that never come before the close.
    answer += "Content-Length: " + QByteArray::number(std::max<qint64>(reply.announcedLength, reply.body.size())) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        answer += name + ": " + value + "\r\n";
    answer += "Connection: close\r\n\r\n";
    // A HEAD answer keeps the Content-Length of the body but carries no body.
    if (request.method != "HEAD")
        answer += reply.body;
    return answer;
}

} // namespace

bool MockHttpServer::listen(quint16 port)
{
    return start(std::make_unique<QTcpServer>(), port);
}

bool MockHttpServer::listenTls(const QString &certificateFile, const QString &keyFile)
{
    QFile certificate(certificateFile);
    QFile key(keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(&certificate, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
    // With VerifyNone the server does not ask the client for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    return start(std::move(server));
}

bool MockHttpServer::start(std::unique_ptr<QTcpServer> server, quint16 port)
{
    m_server = std::move(server);
    // Port 0 lets the system choose a free port, which url then reports.
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    // Emitted when a connection can be taken, for TLS once the handshake is done.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
        // Every pending connection is taken at each signal, not only one.
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

QUrl MockHttpServer::url(const QString &target) const
{
    // The scheme follows the kind of server started, so after listenTls the addresses are https.
    const bool tls = qobject_cast<QSslServer *>(m_server.get()) != nullptr;
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_server->serverPort())
                    .arg(target));
}

void MockHttpServer::setReply(const QString &path, const Reply &reply)
{
    m_replies.insert(path, reply);
}

QUrl MockHttpServer::refusedUrl(const QString &target)
{
    QTcpServer probe;
    // Listening on port 0 obtains a free port; once the probe closes, nothing listens there.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(target));
}

void MockHttpServer::serve(QTcpSocket *socket)
{
    // The socket is deleted once either side ends the connection, and with it anything parented to
    // it, such as the drip timer.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Shared by every call of readMore on this socket, so bytes arriving over several readyRead
    // signals add up to one request.
    auto buffer = std::make_shared<QByteArray>();
    const auto readMore = [this, socket, buffer] {
        *buffer += socket->readAll();
        Request request;
        if (!parseRequest(*buffer, request))
            return;
        m_requests.append(request);
        const Reply reply = replyFor(request);
        socket->write(answerText(request, reply));
        // An empty body also ends the answer here, which keeps the Drip timer's modulo below from
        // dividing by zero.
        if (reply.sending == Reply::Sending::Whole || request.method == "HEAD" || reply.body.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        // After the first request, incoming bytes are no longer read, so one connection records
        // only one request.
        QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
        const QByteArray body = reply.body;
        if (reply.sending == Reply::Sending::Endless) {
            // A few hundred kilobytes in flight at a time, topped up as the client reads them.
            QByteArray chunk;
            // A 20-byte body is repeated 3277 times, giving a 65540-byte chunk.
            while (chunk.size() < 64 * 1024)
                chunk += body;
            // Over TLS the written text is encrypted at once and waits as encrypted bytes: those count too,
            // and their leaving tops up as well.
            auto *tls = qobject_cast<QSslSocket *>(socket);
            const auto topUp = [socket, tls, chunk] {
                const auto queued = [socket, tls] { return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0); };
                // Writing stops once 256 KiB are queued or the socket has left the connected
                // state; the next written-bytes signal tops up again.
                while (socket->state() == QAbstractSocket::ConnectedState && queued() < 256 * 1024)
                    socket->write(chunk);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
            if (tls)
                QObject::connect(tls, &QSslSocket::encryptedBytesWritten, tls, topUp);
            // The first fill starts the flow; without it no bytesWritten signal would ever be
            // emitted.
            topUp();
            return;
        }
        auto *timer = new QTimer(socket);
        auto next = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, body, next] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            // One byte per tick. next wraps to 0 after the last byte, so the body repeats until
            // the socket, and the timer parented to it, goes.
            socket->write(body.mid(*next, 1));
            *next = (*next + 1) % body.size();
        });
        timer->start(reply.dripIntervalMs);
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, readMore);
    // Bytes that arrived before readyRead was connected raise no new signal, so they are read at
    // once.
    if (socket->bytesAvailable() > 0)
        readMore();
}

MockHttpServer::Reply MockHttpServer::replyFor(const Request &request) const
{
    if (m_handler)
        return m_handler(request);
    // The query is cut off before the lookup: "/a?x=1" looks up "/a". The handler, when set, takes
    // precedence over the table.
    const QString path = request.target.section(QLatin1Char('?'), 0, 0);
    return m_replies.value(path, Reply{404, "not found"});
}
