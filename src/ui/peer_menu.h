#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "peer/peer_protocol.h"
#include "peer/received_archive.h"

class QAction;
class QMenu;
class QTimer;

namespace brindle {

class Dialogs;
class EventYield;
class Locale;
class RequestingPeer;
class ServingPeer;
struct AppState;

// The main window's two peer ends and their File menu items: "Share Lists With Peers"
// (checkable, AppState::SharingLists, off unless the user left it on) listens for peers asking for
// the local locations' lists; "Connect To Peer..." asks a serving peer for its lists, and while
// "Keep Received Lists" is on, each archive that arrives whole and checks is unpacked into
// LocalFolder + "Received/" and offered as an offline list. The send queue's messages leave at
// the window's SndQTime ticks (serveSendQueue()).
class PeerMenu : public QObject {
    Q_OBJECT
public:
    PeerMenu(AppState& state, Dialogs& dialogs, const Locale& locale, EventYield& yield,
             QTimer& sndQTime, QObject* parent = nullptr);
    ~PeerMenu() override;

    static QString receivedFolder(const QString& localFolder) {
        return localFolder + QStringLiteral("Received/");
    }

    // Puts the items into menu before `before`.
    void addItems(QMenu* menu, QAction* before);
    // After start-up: turns sharing on when the user left it on (SharingLists).
    void restoreSharing();
    void serveSendQueue();

    QAction* shareAction() const { return share_; }
    QAction* connectAction() const { return connect_; }
    QAction* keepAction() const { return keep_; }
    ServingPeer& servingPeer() { return *server_; }

    // Seams for tests: the port that sharing listens on, and the question for host[:port]
    // (nothing when the user cancels).
    quint16 sharePort = kDefaultPeerPort;
    std::function<std::optional<QString>()> askForPeer;

private:
    void setSharing(bool on);
    void connectToPeer();
    void keep(const QString& name, const QByteArray& archive);
    void noteDialogue(const QByteArray& data, RequestingSplit::Kind kind);

    AppState& state_;
    Dialogs& dialogs_;
    ServingPeer* server_;
    RequestingPeer* client_;
    QAction* share_ = nullptr;
    QAction* connect_ = nullptr;
    QAction* keep_ = nullptr;
    ArchiveCollector collector_;
    // What the current dialogue has learnt, told once it ends while lists are not kept.
    struct Dialogue {
        bool listsArrived = false;
        bool told = false;
        QStringList offered;
    } dialogue_;
};

}  // namespace brindle
