/*
 * Drives the asking side as a loop of timer ticks and arriving bytes. Connecting queues the three
 * opening messages and starts the timer; a tick sends one and stops the timer. The bytes that come
 * back go through the reader to handle(), which frees the send queue at a reply's first byte,
 * queues a request for each list name and restarts the timer if something waits. Messages the send
 * queue cannot take overflow into held_ and move over in order as entries free up.
 */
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

// connectToHost() needs an unconnected socket, so the old connection is aborted first.
void RequestingPeer::connectToPeer(const QString& host, quint16 port) {
    close();
    socket_->connectToHost(host, port);
}

void RequestingPeer::close() {
    if (socket_->state() != QAbstractSocket::UnconnectedState) context_.sendQueue.dropWaiting();
    held_.clear();
    heldBytes_ = 0;
    toldQueueFull_ = false;
    connected_ = false;
    socket_->abort();
    // A fresh reader forgets the old connection's unanswered requests and half-read reply, which
    // would otherwise be matched against the next peer's bytes.
    reader_ = ReplyReader();
}

void RequestingPeer::onConnected() {
    connected_ = true;
    // Each message waits for its answer: held back to be sent with the next one, it would wait
    // for the peer's delayed acknowledgement first.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    queueMessage(greetingMessage(socket_->localAddress().toString()));
    queueMessage(
        iAmMessage(context_.NickName, joinDayNumber(context_.JoinDate, locale_.decimalPoint())));
    queueMessage(QLatin1String(peer_text::kReqListInfoMessage));
    enableTimer();
    emit connected();
}

void RequestingPeer::onReadyRead() { handle(reader_.feed(socket_->readAll())); }

void RequestingPeer::peerSilent() { handle(reader_.flush()); }

bool RequestingPeer::settled() const {
    return undelivered_ == 0 && reader_.settled() && !context_.sendQueue.hasWaiting() &&
           held_.empty();
}

void RequestingPeer::handle(const std::vector<ReplyEvent>& events) {
    using Kind = ReplyEvent::Kind;
    // Keeps settled() false while a slot of received() runs with later events of the same batch
    // still to come: for Began then Ok it is 1 during the first signal and 0 during the second.
    undelivered_ = qsizetype(events.size());
    for (const ReplyEvent& e : events) {
        --undelivered_;
        switch (e.kind) {
            case Kind::Began:
                // Released at the first byte, not at the end: an "I AM" reply ends only when the
                // next reply begins, so waiting for its end would stall the exchange until the
                // peer falls silent.
                context_.sendQueue.acknowledge();
                break;
            case Kind::IAm:
                context_.PeerInfo = fromWire(e.bytes);
                context_.PeerAddress = socket_->peerAddress().toString();
                break;
            case Kind::ListName:
                queueMessage(getListMessage(fromWire(e.bytes)));
                break;
            case Kind::Announced:
                context_.IncomingList = fromWire(e.bytes);
                break;
            default:
                break;
        }
        if (context_.sendQueue.hasWaiting()) enableTimer();
        emit received(e);
    }
}

void RequestingPeer::serveSendQueue() {
    SendQueue::Step step = context_.sendQueue.takeForSending();
    // The timer keeps running here, so a later tick looks again once the answer has begun.
    if (step.tick == SendQueue::Tick::Awaiting) return;
    sndQTime_.stop();
    if (step.tick != SendQueue::Tick::Send) return;
    // The entry of the message answered last is free again.
    while (!held_.empty() &&
           context_.sendQueue.append(SendQueue::kSendString.toString(), held_.front())) {
        heldBytes_ -= held_.front().size();
        held_.pop_front();
    }
    const QByteArray bytes = toWire(step.text);
    // The reader must know the request before its reply can arrive, since it reads replies as
    // answers in sending order.
    reader_.requestSent(bytes);
    if (socket_->write(bytes) != bytes.size()) {
        // Read before abort(), which closes the socket and resets its error text.
        const QString why = socket_->errorString();
        socket_->abort();
        emit sendFailed(why);
    }
}

void RequestingPeer::queueMessage(const QString& text) {
    // While older messages are held, a new one must line up behind them even if the queue has
    // room, or it would overtake them.
    if (held_.empty() && context_.sendQueue.append(SendQueue::kSendString.toString(), text)) return;
    // The limit counts QString characters, not encoded bytes.
    if (heldBytes_ + text.size() <= kMaxHeld) {
        held_.push_back(text);
        heldBytes_ += text.size();
        return;
    }
    if (toldQueueFull_) return;
    toldQueueFull_ = true;
    emit queueFull();
}

void RequestingPeer::enableTimer() {
    // Enabling a running timer changes nothing: its next tick stays where it was.
    if (!sndQTime_.isActive()) sndQTime_.start();
}

}  // namespace brindle
