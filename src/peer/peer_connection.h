#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>
#include <deque>

#include "peer/request_reader.h"

class QTcpSocket;

namespace brindle {

class ServingPeer;

// One accepted connection of the serving peer: reads the requests from the stream, answers them
// in order, and sends an archive block by block as the peer takes the bytes, reading no further
// request meanwhile (so that the peer's own sending is held back by the connection). Closes
// itself when the peer goes, when nothing moves for the idle time-out, or on a failure.
class PeerConnection : public QObject {
public:
    PeerConnection(ServingPeer& server, QTcpSocket* socket, qint32 number);
    ~PeerConnection() override;

    qint64 queuedBytes() const;
    void close();
    // Bytes moved: the idle time-out counts anew.
    void progressed();

private:
    void pump();
    bool fill();
    void answer(const PeerRequest& request);
    void startList(const QByteArray& name);
    bool send(QByteArrayView bytes);
    void fail(const QString& text);
    void onPause();
    QList<QByteArray> offered() const;
    QString who() const;

    ServingPeer& server_;
    QTcpSocket* socket_;
    RequestReader reader_;
    std::deque<PeerRequest> pending_;
    QFile archive_;
    bool streaming_ = false;
    bool closing_ = false;
    QTimer idle_;
    QTimer pause_;
};

}  // namespace brindle
