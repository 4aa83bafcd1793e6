#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <vector>

#include "peer/peer_context.h"

class QTcpServer;
class QTimer;

namespace brindle {

class Locale;
class PeerConnection;

// The answering end of the peer list exchange (IPServ). Nothing listens until listen() is
// called: the protocol has no authentication and tells every caller the names of the local
// locations, so the user turns it on. Each accepted connection gets a PeerConnection of its
// own, numbered by ConnCount, which reads its requests from the stream and answers them one
// after the other from the current PeerContext; it is freed when its peer goes, stops reading
// or falls idle. It shows nothing to the user; failures are told through problem().
//
// What one connection holds is bounded: its unread requests (kReadBlock), its replies not yet
// taken by the peer (kQueueLimit plus one block; archives are sent block by block as the peer
// takes them). The number of connections is capped, and at the cap or at the process's
// descriptor limit no connection is accepted until one closes.
class ServingPeer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kReadBlock = 64 * 1024;
    static constexpr qsizetype kQueueLimit = 256 * 1024;
    static constexpr int kDefaultMaxConnections = 256;

    ServingPeer(const PeerContext& context, const Locale& locale, QObject* parent = nullptr);
    ~ServingPeer() override;

    // Starts listening; false with errorString() when the port cannot be had. Port 0 takes any
    // free port (see port()).
    bool listen(quint16 port, const QHostAddress& address = QHostAddress::Any);
    // Stops listening and closes every connection.
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const;

    // Connections accepted so far; the newest connection's number.
    qint32 ConnCount() const { return connCount_; }
    // Connections open now.
    int openConnections() const;
    // Bytes queued for sending on all connections: replies the peers have not taken yet.
    qint64 queuedBytes() const;
    // Whether new connections are being accepted (not at a limit).
    bool accepting() const { return !paused_; }

    // The archive that a "GetList" for name sends: LocalFolder + description + ".zip" of the
    // first row described exactly name whose archive is an ordinary file; empty when there is
    // none, or when the name holds a path separator or "..", which never select a file.
    QString archiveFor(const QString& name) const;
    // The descriptions of the rows whose archive exists, in row order: the lists on offer.
    QStringList offeredLists() const;

    // A connection with no byte read or taken for this long is closed (it counts anew from
    // now on every open connection).
    void setIdleTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds idleTimeout() const { return idleTimeout_; }

    // Limits, seams for tests: a request still open after pauseTimeout without further bytes
    // ends there.
    std::chrono::milliseconds pauseTimeout{250};
    int maxConnections = kDefaultMaxConnections;

signals:
    // A failure that ended a connection's dialogue, told in a sentence.
    void problem(const QString& text);

private:
    friend class PeerConnection;
    void acceptConnections();
    void onAcceptError();
    void connectionClosed(PeerConnection* connection);
    void pauseAccepting();
    void resumeAccepting();

    const PeerContext context_;
    const Locale& locale_;
    QTcpServer* server_;
    QTimer* retryAccept_;
    qint32 connCount_ = 0;
    int open_ = 0;
    std::vector<PeerConnection*> connections_;  // open ones; each is a child of this
    std::chrono::milliseconds idleTimeout_{60000};
    bool paused_ = false;
};

}  // namespace brindle
