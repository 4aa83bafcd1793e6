/*
 * Serves one accepted socket through a single loop: arriving bytes, drained output and an expired
 * pause all lead to pump(), which parses requests, answers them and moves an archive along. Parsed
 * requests wait in pending_, so several that arrive together are answered in order, and streaming_
 * lets an open archive go out before the next of them. The bytes queued in the socket hold back
 * both sending and reading. Failures go through fail() to close(), which sets closing_; callers
 * further up the stack must test the results or that flag before they go on.
 */
#include "peer/peer_connection.h"

#include <QTcpSocket>

#include "peer/peer_protocol.h"
#include "peer/serving_peer.h"
#include "platform/locale_format.h"

namespace brindle {

namespace {

QByteArray wire(const QString& text) { return toWire(text); }

}  // namespace

PeerConnection::PeerConnection(ServingPeer& server, QTcpSocket* socket, qint32 number)
    : QObject(&server), server_(server), socket_(socket) {
    socket_->setParent(this);
    socket_->setObjectName(QStringLiteral("IPServ%1").arg(number));
    // Unread requests wait in the connection, not here, while an archive is being sent.
    socket_->setReadBufferSize(ServingPeer::kReadBlock);
    // Each reply is waited for before the next request leaves: it goes out at once.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    idle_.setSingleShot(true);
    pause_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, &PeerConnection::close);
    connect(&pause_, &QTimer::timeout, this, &PeerConnection::onPause);
    connect(socket_, &QTcpSocket::readyRead, this, &PeerConnection::pump);
    // Drained bytes make room under kQueueLimit, so this signal is what resumes an archive that
    // fill() left halfway.
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        progressed();
        pump();
    });
    connect(socket_, &QTcpSocket::disconnected, this, &PeerConnection::close);
    // An error that leaves the socket connected does not close it; the idle timer still covers a
    // connection that stalls afterwards.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (socket_->state() != QAbstractSocket::ConnectedState) close();
    });
    progressed();
    // Bytes that came with the connection were announced before these connections existed.
    QMetaObject::invokeMethod(this, &PeerConnection::pump, Qt::QueuedConnection);
}

PeerConnection::~PeerConnection() = default;

qint64 PeerConnection::queuedBytes() const { return closing_ ? 0 : socket_->bytesToWrite(); }

void PeerConnection::close() {
    if (closing_) return;
    closing_ = true;
    idle_.stop();
    pause_.stop();
    archive_.close();
    // The signals are cut first, since abort() can emit disconnected and lead back here. Bytes
    // still unsent are dropped.
    socket_->disconnect(this);
    socket_->abort();
    server_.connectionClosed(this);
    // close() may run deep inside pump() or a socket signal, so the object has to outlive the
    // call.
    deleteLater();
}

QString PeerConnection::who() const { return socket_->peerAddress().toString(); }

void PeerConnection::progressed() {
    if (!closing_) idle_.start(server_.idleTimeout());
}

QList<QByteArray> PeerConnection::offered() const {
    QList<QByteArray> names;
    for (const QString& name : server_.offeredLists()) names.append(wire(name));
    return names;
}

void PeerConnection::pump() {
    while (!closing_) {
        // True from fill() means that the archive is fully queued. False means a full queue, where
        // bytesWritten resumes the loop, or a closed connection.
        if (streaming_ && !fill()) return;
        // Replies the peer has not taken yet hold back the reading of further requests.
        if (socket_->bytesToWrite() >= ServingPeer::kQueueLimit) return;
        if (!pending_.empty()) {
            const PeerRequest request = pending_.front();
            pending_.pop_front();
            answer(request);
            continue;
        }
        const QByteArray bytes = socket_->read(ServingPeer::kReadBlock);
        if (bytes.isEmpty()) return;
        progressed();
        for (PeerRequest& r : reader_.feed(bytes, offered())) pending_.push_back(std::move(r));
        // While the reader has a message open, each arrival restarts the pause; when it runs out,
        // onPause() flushes the reader.
        if (reader_.open())
            pause_.start(server_.pauseTimeout);
        else
            pause_.stop();
    }
}

void PeerConnection::onPause() {
    if (closing_) return;
    for (PeerRequest& r : reader_.flush(offered())) pending_.push_back(std::move(r));
    pump();
}

void PeerConnection::answer(const PeerRequest& request) {
    const PeerContext& c = server_.context_;
    switch (request.kind) {
        case PeerRequest::Kind::ReqListInfo:
            send(wire(listReply(server_.offeredLists())));
            break;
        case PeerRequest::Kind::Greeting:
            send(peer_text::kOkReply);
            break;
        case PeerRequest::Kind::IAm:
            send(wire(
                iAmMessage(c.NickName, joinDayNumber(c.JoinDate, server_.locale_.decimalPoint()))));
            break;
        case PeerRequest::Kind::GetList:
            startList(request.name);
            break;
        case PeerRequest::Kind::Unknown:
            send(peer_text::kNotAvailable);
            break;
    }
}

void PeerConnection::startList(const QByteArray& payload) {
    const QString name = fromWire(payload);
    const QString path = server_.archiveFor(name);
    if (!path.isEmpty()) {
        archive_.setFileName(path);
        if (!archive_.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("Cannot read the list archive %1: %2")
                     .arg(path, archive_.errorString()));
            return;
        }
    }
    // With no archive for the name the announcement goes alone, as peers expect.
    if (!send(wire(announcement(name))) || path.isEmpty()) return;
    // Nothing of the archive is sent from here: answer() returns to pump(), whose next round calls
    // fill().
    streaming_ = true;
}

bool PeerConnection::fill() {
    // Tested before each block, so the queue stays under kQueueLimit plus one kReadBlock however
    // large the archive is.
    while (socket_->bytesToWrite() < ServingPeer::kQueueLimit) {
        const QByteArray block = archive_.read(ServingPeer::kReadBlock);
        if (block.isEmpty()) {
            // read() gives an empty block at the end and on failure alike; these checks tell a
            // whole archive from a broken one.
            if (!archive_.atEnd() || archive_.error() != QFileDevice::NoError) {
                fail(QStringLiteral("Cannot read the list archive %1: %2")
                         .arg(archive_.fileName(), archive_.errorString()));
                return false;
            }
            archive_.close();
            streaming_ = false;
            return true;
        }
        if (!send(block)) return false;
    }
    return false;
}

bool PeerConnection::send(QByteArrayView bytes) {
    // write() only queues the bytes, so success here does not mean that the peer has them.
    if (socket_->write(bytes.data(), bytes.size()) == bytes.size()) return true;
    fail(QStringLiteral("Cannot send to the peer at %1: %2").arg(who(), socket_->errorString()));
    return false;
}

void PeerConnection::fail(const QString& text) {
    emit server_.problem(text + QStringLiteral("; the connection was closed."));
    close();
}

}  // namespace brindle
