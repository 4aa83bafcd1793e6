#include "peer/serving_peer.h"

#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <limits>

#include "peer/list_archive.h"
#include "peer/peer_protocol.h"
#include "platform/dialogs.h"
#include "platform/file_rules.h"
#include "platform/locale_format.h"

namespace brindle {

namespace {

// Connections waiting for accept while the event loop is busy elsewhere (a search, a refresh).
constexpr int kListenBacklog = 512;

}  // namespace

ServingPeer::ServingPeer(const PeerContext& context, const Locale& locale, EventYield& yield,
                         QObject* parent)
    : QObject(parent),
      context_(context),
      locale_(locale),
      yield_(yield),
      server_(new QTcpServer(this)) {
    server_->setObjectName(QStringLiteral("IPServ"));
    server_->setListenBacklogSize(kListenBacklog);
    connect(server_, &QTcpServer::newConnection, this, &ServingPeer::acceptConnections);
}

ServingPeer::~ServingPeer() = default;

bool ServingPeer::listen(quint16 port, const QHostAddress& address) {
    if (server_->isListening()) server_->close();
    return server_->listen(address, port);
}

void ServingPeer::close() {
    server_->close();
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool ServingPeer::isListening() const { return server_->isListening(); }
quint16 ServingPeer::port() const { return server_->serverPort(); }
QString ServingPeer::errorString() const { return server_->errorString(); }

int ServingPeer::openConnections() const {
    int n = 0;
    for (const QTcpSocket* socket : server_->findChildren<QTcpSocket*>())
        n += socket->state() == QAbstractSocket::ConnectedState;
    return n;
}

void ServingPeer::acceptConnections() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (connCount_ < std::numeric_limits<qint32>::max()) ++connCount_;
        socket->setObjectName(QStringLiteral("IPServ%1").arg(connCount_));
        // The read buffer holds one message at most: a longer arrival is refused unread.
        socket->setReadBufferSize(kMaxMessage + 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ServingPeer::readMessage(QTcpSocket* socket) {
    const QByteArray message = socket->readAll();
    if (message.size() > kMaxMessage)
        send(socket, QLatin1String(peer_text::kNotAvailable));
    else
        answer(socket, message);
}

void ServingPeer::answer(QTcpSocket* socket, QByteArrayView message) {
    const ServingSplit split = splitServingSide(message);
    if (split.keyword == peer_text::kReqListInfo) {
        QStringList names;
        for (const Location& row : context_.LocalLocations.rows) names.append(row.description);
        send(socket, listReply(names));
    } else if (split.keyword == peer_text::kConnectingFrom) {
        send(socket, QLatin1String(peer_text::kOkReply));
    } else if (split.keyword == peer_text::kIAm) {
        send(socket, iAmMessage(context_.NickName,
                                joinDayNumber(context_.JoinDate, locale_.decimalPoint())));
    } else if (split.keyword == peer_text::kGetList) {
        sendList(socket, split.payload);
    } else {
        send(socket, QLatin1String(peer_text::kNotAvailable));
    }
}

QString ServingPeer::archiveFor(const QString& name) const {
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
        return {};
    for (const Location& row : context_.LocalLocations.rows) {
        if (row.description != name) continue;
        const QString path = listArchivePath(context_.LocalFolder, row.description);
        if (isOrdinaryFile(path)) return path;
    }
    return {};
}

void ServingPeer::sendList(QTcpSocket* socket, QByteArrayView payload) {
    const QString name = fromWire(payload);
    const QString path = archiveFor(name);
    QPointer<QTcpSocket> guard(socket);
    send(socket, announcement(name));
    // The announcement goes out by itself before the archive: the asking side reads it as one
    // message. Other events run meanwhile, but a message handled inside this yield does not
    // yield again, so many peers asking at once cannot nest yields without end.
    socket->flush();
    if (!yielding_) {
        yielding_ = true;
        yield_.yieldToUi();
        yielding_ = false;
    }
    if (!guard || path.isEmpty()) return;
    QFile archive(path);
    if (!archive.open(QIODevice::ReadOnly)) return;
    guard->write(archive.readAll());
}

void ServingPeer::send(QTcpSocket* socket, const QString& text) { socket->write(toWire(text)); }

}  // namespace brindle
