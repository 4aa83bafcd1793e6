#include "peer/requesting_peer.h"

#include <QTcpSocket>
#include <QTimer>

#include "peer/send_queue.h"
#include "platform/locale_format.h"

namespace brindle {

RequestingPeer::RequestingPeer(const PeerContext& context, const Locale& locale, QTimer& sndQTime,
                               QObject* parent)
    : QObject(parent),
      context_(context),
      locale_(locale),
      sndQTime_(sndQTime),
      socket_(new QTcpSocket(this)) {
    socket_->setObjectName(QStringLiteral("IPClient"));
    connect(socket_, &QTcpSocket::connected, this, &RequestingPeer::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &RequestingPeer::onReadyRead);
    // Errors after the connection was made (the peer going) are not failures to connect.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (!connected_) emit connectionFailed(socket_->errorString());
    });
}

RequestingPeer::~RequestingPeer() = default;

void RequestingPeer::connectToPeer(const QString& host, quint16 port) {
    if (socket_->state() != QAbstractSocket::UnconnectedState) context_.sendQueue.dropWaiting();
    socket_->abort();
    connected_ = false;
    socket_->connectToHost(host, port);
}

void RequestingPeer::onConnected() {
    connected_ = true;
    queueMessage(greetingMessage(socket_->localAddress().toString()));
    queueMessage(
        iAmMessage(context_.NickName, joinDayNumber(context_.JoinDate, locale_.decimalPoint())));
    queueMessage(QLatin1String(peer_text::kReqListInfoMessage));
    enableTimer();
    emit connected();
}

void RequestingPeer::onReadyRead() {
    using Kind = RequestingSplit::Kind;
    context_.sendQueue.acknowledge();
    const QByteArray data = socket_->readAll();
    const RequestingSplit split = splitRequestingSide(data);
    switch (split.kind) {
        case Kind::IAm:
            context_.PeerInfo = fromWire(split.payload);
            context_.PeerAddress = socket_->peerAddress().toString();
            break;
        case Kind::Lists:
            for (QByteArrayView name : splitListNames(split.payload))
                queueMessage(getListMessage(fromWire(name)));
            break;
        case Kind::List:
            context_.IncomingList = fromWire(split.payload);
            break;
        case Kind::Ok:
        case Kind::Other:
            break;
    }
    if (context_.sendQueue.hasWaiting()) enableTimer();
    emit arrived(data, split.kind);
}

void RequestingPeer::serveSendQueue() {
    SendQueue::Step step = context_.sendQueue.takeForSending();
    if (step.tick == SendQueue::Tick::Awaiting) return;
    sndQTime_.stop();
    if (step.tick == SendQueue::Tick::Send) socket_->write(toWire(step.text));
}

void RequestingPeer::queueMessage(const QString& text) {
    if (context_.sendQueue.append(SendQueue::kSendString.toString(), text) || toldQueueFull_)
        return;
    toldQueueFull_ = true;
    emit queueFull();
}

void RequestingPeer::enableTimer() {
    // Enabling a running timer changes nothing: its next tick stays where it was.
    if (!sndQTime_.isActive()) sndQTime_.start();
}

}  // namespace brindle
