#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "peer/list_archive.h"
#include "peer/peer_context.h"
#include "peer/send_queue.h"
#include "platform/dialogs.h"
#include "platform/locale_format.h"
#include "support/scratch_files.h"

namespace brindle::test {

// A real archive of a listing with the given text, as a serving peer would send it.
inline QByteArray packed(const QByteArray& listing) {
    QTemporaryDir dir;
    const QString txt = dir.filePath("L.txt"), zip = dir.filePath("L.zip");
    if (!writeBytes(txt, listing) || !packListing(txt, zip).isEmpty()) return {};
    return readBytes(zip);
}

// The state one copy of the program gives its peer ends: a nickname, a join date, local
// locations and a data folder in a temporary folder, the send queue and the texts learnt.
struct PeerWorld {
    QTemporaryDir dir;
    QString NickName = QStringLiteral("Srv");
    DateTime JoinDate = DateTime::fromParts(1900, 1, 2, 12);
    LocationTable LocalLocations;
    QString LocalFolder = dir.path() + u'/';
    SendQueue sendQueue;
    QString PeerInfo, PeerAddress, IncomingList;
    Locale locale = Locale::usEnglish();

    PeerContext context() {
        return {NickName,  JoinDate, LocalLocations, LocalFolder,
                sendQueue, PeerInfo, PeerAddress,    IncomingList};
    }
    void addLocation(const QString& description) {
        LocalLocations.rows.append({description, dir.path()});
    }
};

struct ProcessEventsYield : EventYield {
    int yields = 0;
    void yieldToUi() override {
        ++yields;
        QCoreApplication::processEvents();
    }
};

// Runs the event loop until cond holds or the time (five seconds unless given) has passed.
template <typename Cond>
bool waitFor(Cond cond, int ms = 5000) {
    return QTest::qWaitFor(cond, ms);
}

// A raw socket on the far side of a peer end, collecting all it receives.
struct RawPeer {
    QTcpSocket socket;
    QByteArray received;
    int arrivals = 0;

    RawPeer() {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            received += socket.readAll();
            ++arrivals;
        });
    }
    bool connectTo(quint16 port) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // Sends message and waits until at least `bytes` more have arrived; returns them.
    QByteArray ask(const QByteArray& message, qsizetype bytes) {
        received.clear();
        socket.write(message);
        waitFor([&] { return received.size() >= bytes; });
        return received;
    }
};

}  // namespace brindle::test
