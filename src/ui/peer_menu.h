#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "peer/peer_protocol.h"
#include "peer/reply_reader.h"

class QAction;
class QMenu;
class QTimer;

namespace brindle {

class Dialogs;
class IndexKeeper;
class ListPacker;
class Locale;
class RequestingPeer;
class ServingPeer;
struct AppState;

// The main window's two peer ends and their File menu items: "Share Lists With Peers"
// (checkable, AppState::SharingLists, off unless the user left it on) listens for peers asking for
// the local locations' lists, and packs in the background each listing whose archive is missing
// or older (peers are offered only the lists whose archive exists); "Connect To Peer..." asks a
// serving peer for its lists, and while "Keep Received Lists" is on (AppState::KeepingReceived,
// remembered too), each archive that arrives whole and checks is unpacked into LocalFolder +
// "Received/". Each exchange ends once every request has had its whole reply, when the peer falls
// silent or goes, or at a deadline, and then says how it went in one box. The send queue's messages
// leave at the window's SndQTime ticks (serveSendQueue()).
class PeerMenu : public QObject {
    Q_OBJECT
public:
    PeerMenu(AppState& state, Dialogs& dialogs, const Locale& locale, QTimer& sndQTime,
             QObject* parent = nullptr);
    ~PeerMenu() override;

    static QString receivedFolder(const QString& localFolder) {
        return localFolder + QStringLiteral("Received/");
    }

    // Puts the items into menu before `before`.
    void addItems(QMenu* menu, QAction* before);
    // After start-up: turns sharing and keeping on when the user left them on.
    void restoreSharing();
    void serveSendQueue();

    // Where a kept list's listings go for their search indexes; null: none.
    void setIndexKeeper(IndexKeeper* keeper) { indexKeeper_ = keeper; }

    QAction* shareAction() const { return share_; }
    QAction* connectAction() const { return connect_; }
    QAction* keepAction() const { return keep_; }
    ServingPeer& servingPeer() { return *server_; }
    ListPacker& packer() { return *packer_; }

    // Seams for tests: the port that sharing listens on, the question for host[:port]
    // (nothing when the user cancels), how long a peer may stay silent and how long one
    // exchange may take.
    quint16 sharePort = kDefaultPeerPort;
    std::function<std::optional<QString>()> askForPeer;
    std::chrono::milliseconds silenceTimeout{3000};
    std::chrono::milliseconds exchangeTimeout{300000};

private:
    IndexKeeper* indexKeeper_ = nullptr;
    void setSharing(bool on);
    void setKeeping(bool on);
    void connectToPeer();
    void onReceived(const ReplyEvent& event);
    void keep(const QString& name, const QByteArray& archive);
    void onSilence();
    void endExchange(const QString& failure);
    QString peerText() const;

    AppState& state_;
    Dialogs& dialogs_;
    const Locale& locale_;
    ServingPeer* server_;
    RequestingPeer* client_;
    ListPacker* packer_;
    QAction* share_ = nullptr;
    QAction* connect_ = nullptr;
    QAction* keep_ = nullptr;
    bool tellingServeProblem_ = false;
    QTimer* silence_;
    QTimer* deadline_;
    // What the current exchange has learnt, told once when it ends.
    struct Exchange {
        bool running = false;
        bool listsArrived = false;
        QString host;
        QStringList offered;
        QStringList kept;      // listing files written
        QStringList problems;  // a sentence for each list not kept
    } exchange_;
    // An exchange that went well, told in the main window's status line (when this is its
    // menu): what was received, or what the peer offers.
    void tellInStatusLine(const Exchange& ended) const;
};

}  // namespace brindle
