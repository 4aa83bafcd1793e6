#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>

#include "peer/peer_context.h"
#include "peer/peer_protocol.h"
#include "peer/reply_reader.h"

class QTcpSocket;
class QTimer;

namespace brindle {

class Locale;

namespace peer_text {
inline constexpr char kQueueFull[] =
    "The peer offers more lists than can be asked for in one exchange; the rest were not asked "
    "for.";
}

// The asking end of the peer list exchange (IPClient). Once connected it queues its greeting,
// its "I AM" and "Req List Info:". The replies are rebuilt from the stream (ReplyReader), and
// the first byte of every reply message releases the next queued message, which leaves at the
// next tick of SndQTime (serveSendQueue()). Each offered list queues its "GetList". What it
// learns goes into the PeerContext and out as signals.
class RequestingPeer : public QObject {
    Q_OBJECT
public:
    // Characters of messages held beyond the send queue; a list reply that asks for more is
    // not asked for whole.
    static constexpr qsizetype kMaxHeld = 16 * 1024 * 1024;

    // sndQTime is the timer whose ticks call serveSendQueue(); this peer starts and stops it.
    RequestingPeer(const PeerContext& context, const Locale& locale, QTimer& sndQTime,
                   QObject* parent = nullptr);
    ~RequestingPeer() override;

    // Opens the connection, dropping one that is open together with the messages that still
    // wait for it (they are passed over).
    void connectToPeer(const QString& host, quint16 port);
    // Closes the connection, dropping the messages that still wait for it.
    void close();
    // The queue's step of a SndQTime tick (after the quit step): sends the next message when
    // the one in flight has been answered, and stops the timer while nothing can be sent.
    void serveSendQueue();

    // The peer fell silent or went: the message it was sending ends where its bytes end.
    void peerSilent();
    // Every request sent has had its whole reply, handled, and nothing waits to be sent.
    bool settled() const;

    QTcpSocket& socket() { return *socket_; }

signals:
    void connected();
    void connectionFailed(const QString& error);
    // Every reply message (and its first byte), after it was handled.
    void received(const brindle::ReplyEvent& event);
    // A request could not be sent: the connection is closed.
    void sendFailed(const QString& error);
    void queueFull();  // once a connection, when a list is not asked for

private:
    void onConnected();
    void onReadyRead();
    void handle(const std::vector<ReplyEvent>& events);
    void queueMessage(const QString& text);
    void enableTimer();

    const PeerContext context_;
    const Locale& locale_;
    QTimer& sndQTime_;
    QTcpSocket* socket_;
    ReplyReader reader_;
    // Messages beyond what the send queue holds at once, appended as its entries free.
    std::deque<QString> held_;
    qsizetype heldBytes_ = 0;
    qsizetype undelivered_ = 0;   // events read and not yet handled
    bool connected_ = false;      // the current connection attempt succeeded
    bool toldQueueFull_ = false;  // on this connection
};

}  // namespace brindle
