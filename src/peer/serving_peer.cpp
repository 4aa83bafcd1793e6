#include "peer/serving_peer.h"

#include <sys/resource.h>

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "peer/list_archive.h"
#include "peer/peer_connection.h"
#include "peer/peer_protocol.h"
#include "platform/file_rules.h"

namespace brindle {

namespace {

// Connections waiting for accept while the event loop is busy elsewhere (a search, a refresh).
constexpr int kListenBacklog = 512;
// Descriptors kept free for everything else the program opens.
constexpr int kSpareDescriptors = 32;
// Connections the server takes from the system before handing them over: each holds a descriptor.
constexpr int kPendingConnections = 30;
// After an accept failed, accepting is tried again this much later.
constexpr int kRetryAcceptMs = 1000;

// How many more connections the descriptor limit leaves room for: each may hold its socket and
// an archive being sent, and the server may have taken kPendingConnections more meanwhile. An
// accept that fails for want of a descriptor is retried at once by the event loop, for ever, so
// accepting must stop before the limit is reached.
int descriptorRoom() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<int>::max();
    const qint64 used = QDir(QStringLiteral("/proc/self/fd"))
                            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                            .size();
    const qint64 room =
        (qint64(limit.rlim_cur) - used - kSpareDescriptors - kPendingConnections) / 2;
    return int(std::clamp<qint64>(room, 0, std::numeric_limits<int>::max()));
}

}  // namespace

ServingPeer::ServingPeer(const PeerContext& context, const Locale& locale, QObject* parent)
    : QObject(parent),
      context_(context),
      locale_(locale),
      server_(new QTcpServer(this)),
      retryAccept_(new QTimer(this)) {
    server_->setObjectName(QStringLiteral("IPServ"));
    server_->setListenBacklogSize(kListenBacklog);
    server_->setMaxPendingConnections(kPendingConnections);
    connect(server_, &QTcpServer::newConnection, this, &ServingPeer::acceptConnections);
    connect(server_, &QTcpServer::acceptError, this, &ServingPeer::onAcceptError);
    retryAccept_->setSingleShot(true);
    retryAccept_->setInterval(kRetryAcceptMs);
    connect(retryAccept_, &QTimer::timeout, this, &ServingPeer::resumeAccepting);
}

ServingPeer::~ServingPeer() = default;

bool ServingPeer::listen(quint16 port, const QHostAddress& address) {
    if (server_->isListening()) server_->close();
    paused_ = false;
    return server_->listen(address, port);
}

void ServingPeer::close() {
    server_->close();
    retryAccept_->stop();
    for (PeerConnection* c : std::vector(connections_)) c->close();
}

bool ServingPeer::isListening() const { return server_->isListening(); }
quint16 ServingPeer::port() const { return server_->serverPort(); }
QString ServingPeer::errorString() const { return server_->errorString(); }
int ServingPeer::openConnections() const { return open_; }

qint64 ServingPeer::queuedBytes() const {
    qint64 n = 0;
    for (const PeerConnection* c : connections_) n += c->queuedBytes();
    return n;
}

void ServingPeer::setIdleTimeout(std::chrono::milliseconds timeout) {
    idleTimeout_ = timeout;
    for (PeerConnection* c : connections_) c->progressed();
}

void ServingPeer::acceptConnections() {
    // Connections the server has taken already are served while there is room for them.
    const int cap = std::min(maxConnections, open_ + descriptorRoom());
    while (open_ < cap) {
        QTcpSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        if (connCount_ < std::numeric_limits<qint32>::max()) ++connCount_;
        ++open_;
        connections_.push_back(new PeerConnection(*this, socket, connCount_));
    }
    if (open_ >= maxConnections || descriptorRoom() == 0) pauseAccepting();
}

void ServingPeer::pauseAccepting() {
    // The rest wait in the listen queue until a connection closes, or a while.
    server_->pauseAccepting();
    paused_ = true;
    retryAccept_->start();
}

void ServingPeer::onAcceptError() {
    // Out of descriptors (or another resource): wait for a connection to close, or a while.
    pauseAccepting();
}

void ServingPeer::connectionClosed(PeerConnection* connection) {
    std::erase(connections_, connection);
    --open_;
    if (paused_) resumeAccepting();
}

void ServingPeer::resumeAccepting() {
    if (!server_->isListening()) return;
    paused_ = false;
    server_->resumeAccepting();
    // Takes the connections already waiting, and pauses again while at a limit.
    acceptConnections();
}

QString ServingPeer::archiveFor(const QString& name) const {
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
        return {};
    for (const Location& row : context_.LocalLocations.rows) {
        // A description that the code page cannot hold is offered, and so asked for, with "?"
        // in place of what it cannot hold.
        if (row.description != name && fromWire(toWire(row.description)) != name) continue;
        const QString path = listArchivePath(context_.LocalFolder, row.description);
        if (isOrdinaryFile(path)) return path;
    }
    return {};
}

QStringList ServingPeer::offeredLists() const {
    QStringList names;
    for (const Location& row : context_.LocalLocations.rows)
        if (!archiveFor(row.description).isEmpty()) names.append(row.description);
    return names;
}

}  // namespace brindle
