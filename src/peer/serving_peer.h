#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include "peer/peer_context.h"

class QTcpServer;
class QTcpSocket;

namespace brindle {

class EventYield;
class Locale;

// The answering end of the peer list exchange (IPServ). Nothing listens until listen() is
// called: the protocol has no authentication and tells every caller the names of the local
// locations, so the user turns it on. Each accepted connection gets a socket of its own,
// numbered by ConnCount, and is answered message by message from the current PeerContext; the
// socket is freed when its peer goes. It shows nothing to the user.
class ServingPeer : public QObject {
    Q_OBJECT
public:
    // Beyond this an arrival is not a message of this protocol: it is answered "NA:" and
    // dropped, so a peer that sends without end is never buffered without end.
    static constexpr qsizetype kMaxMessage = 64 * 1024;

    // yield lets the user interface run once between a list's announcement and its archive.
    ServingPeer(const PeerContext& context, const Locale& locale, EventYield& yield,
                QObject* parent = nullptr);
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
    // Connections whose peer has not gone yet.
    int openConnections() const;

    // The archive that a "GetList" for name sends: LocalFolder + description + ".zip" of the
    // first row described exactly name whose archive is an ordinary file; empty when there is
    // none, or when the name holds a path separator or "..", which never select a file.
    QString archiveFor(const QString& name) const;

private:
    void acceptConnections();
    void readMessage(QTcpSocket* socket);
    void answer(QTcpSocket* socket, QByteArrayView message);
    void sendList(QTcpSocket* socket, QByteArrayView payload);
    void send(QTcpSocket* socket, const QString& text);

    const PeerContext context_;
    const Locale& locale_;
    EventYield& yield_;
    QTcpServer* server_;
    qint32 connCount_ = 0;
    bool yielding_ = false;
};

}  // namespace brindle
