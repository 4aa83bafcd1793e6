/*
 * Runs the test server as a child process and follows it through its standard output: the first
 * line printed is the port, and later lines are scanned for requests. The constructor blocks until
 * that first line arrives or a wait fails.
 */
#include "support/http_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>

namespace brindle::test {

HttpServer::HttpServer(const QString& root, const QString& mode) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(BRINDLE_PYTHON),
                   {QStringLiteral(BRINDLE_HTTP_SERVER), QStringLiteral("--root"), root,
                    QStringLiteral("--mode"), mode});
    if (!process_.waitForStarted(10000)) return;
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    // With no line to read, the text is empty and toInt gives 0, which isRunning reports as not
    // running.
    port_ = process_.readLine().trimmed().toInt();
}

HttpServer::~HttpServer() {
    process_.kill();
    process_.waitForFinished(10000);
}

bool HttpServer::waitForGet(int ms) {
    QDeadlineTimer deadline(ms);
    while (true) {
        // Lines already buffered are used up before waiting, since waitForReadyRead reports only
        // new data.
        while (process_.canReadLine())
            if (process_.readLine().startsWith("GET ")) return true;
        if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
}

int closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 9;  // discard: nobody listens there
    const int port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace brindle::test
