#pragma once

#include <QProcess>
#include <QString>

namespace brindle::test {

// The test HTTP server (tests/support/http_server.py) as a process of its own, serving the
// files of root on a free loopback port until it is destroyed. mode leaves out or spoils
// headers: "normal", "no-last-modified", "bad-last-modified", "no-content-length",
// "short-body", "hang".
class HttpServer {
public:
    explicit HttpServer(const QString& root, const QString& mode = QStringLiteral("normal"));
    ~HttpServer();
    bool isRunning() const { return port_ > 0; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // Waits up to ms for a GET not yet waited for; false when none came.
    bool waitForGet(int ms);

private:
    QProcess process_;
    int port_ = 0;
};

// A loopback port that nothing listens on.
int closedPort();

}  // namespace brindle::test
