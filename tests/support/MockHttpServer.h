#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the web clients: answers from a table of paths (or a
// handler), records every request, closes the connection after each answer. It runs in the test's own
// thread; the synchronous clients' local event loops serve it while they wait.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

class MockHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QString target; // path with query, as sent
        QByteArray body;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain; charset=utf-8";
        QList<std::pair<QByteArray, QByteArray>> headers; // extra headers, e.g. Location
        qint64 announcedLength = -1; // a Content-Length larger than the body: the answer breaks off part way
        // How the body is sent. Endless: no Content-Length, the body repeated for as long as the client
        // reads. Drip: no Content-Length, the body sent one byte every dripIntervalMs, round and round,
        // until the client goes.
        enum class Sending { Whole, Endless, Drip };
        Sending sending = Sending::Whole;
        int dripIntervalMs = 50;
    };

    // Listens on a free port of 127.0.0.1 (or on the given one).
    bool listen(quint16 port = 0);
    // The same over TLS with the given certificate and key (see tests/data/network).
    bool listenTls(const QString &certificateFile, const QString &keyFile);
    // The address of a path (and query) on this server ("http" or "https").
    QUrl url(const QString &target = QStringLiteral("/")) const;

    // Answer for a path (the query is not looked at); paths without an answer get 404.
    void setReply(const QString &path, const Reply &reply);
    // A handler that answers every request instead of the table.
    void setHandler(std::function<Reply(const Request &)> handler) { m_handler = std::move(handler); }

    const QList<Request> &requests() const { return m_requests; }

    // An address on 127.0.0.1 where nothing listens, so that connecting is refused.
    static QUrl refusedUrl(const QString &target = QStringLiteral("/"));

private:
    void serve(QTcpSocket *socket);
    Reply replyFor(const Request &request) const;

    bool start(std::unique_ptr<QTcpServer> server, quint16 port = 0);

    QHash<QString, Reply> m_replies;
    std::function<Reply(const Request &)> m_handler;
    QList<Request> m_requests;
    // Last, so that the server and its open connections go before the tables they answer from.
    std::unique_ptr<QTcpServer> m_server;
};
