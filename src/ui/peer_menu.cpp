#include "ui/peer_menu.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QTimer>
#include <algorithm>

#include "core/app_state.h"
#include "core/base_file_name.h"
#include "core/kept_list.h"
#include "peer/peer_host.h"
#include "peer/requesting_peer.h"
#include "peer/serving_peer.h"
#include "platform/dialogs.h"
#include "platform/file_rules.h"

namespace brindle {

namespace {

QString askWithDialog() {
    bool ok = false;
    const QString text = QInputDialog::getText(
        QApplication::activeWindow(), QStringLiteral("Brindle"),
        QStringLiteral("Peer to connect to (host or host:port, port 6060 if none):"),
        QLineEdit::Normal, QString(), &ok);
    return ok ? text : QString();
}

}  // namespace

PeerMenu::PeerMenu(AppState& state, Dialogs& dialogs, const Locale& locale, EventYield& yield,
                   QTimer& sndQTime, QObject* parent)
    : QObject(parent),
      state_(state),
      dialogs_(dialogs),
      server_(new ServingPeer(peerContextOf(state), locale, yield, this)),
      client_(new RequestingPeer(peerContextOf(state), locale, sndQTime, this)) {
    askForPeer = []() -> std::optional<QString> {
        const QString text = askWithDialog();
        if (text.isEmpty()) return std::nullopt;
        return text;
    };
    QObject::connect(client_, &RequestingPeer::connectionFailed, this, [this](const QString& why) {
        dialogs_.warning(QStringLiteral("Could not connect to the peer: ") + why);
    });
    QObject::connect(client_, &RequestingPeer::arrived, this,
                     [this](const QByteArray& data, RequestingSplit::Kind kind) {
                         if (keep_ && keep_->isChecked())
                             collector_.arrival(data, requestedListName(state_.SendQueue));
                         noteDialogue(data, kind);
                     });
    // The boxes these show run the event loop, and with it further arrivals: they are shown
    // after the arrival that completed the archive has been read to its end.
    collector_.onArchive = [this](const QString& name, const QByteArray& archive) {
        QTimer::singleShot(0, this, [this, name, archive] { keep(name, archive); });
    };
    collector_.onIncomplete = [this](const QString& name) {
        QTimer::singleShot(0, this, [this, name] {
            dialogs_.warning(
                QStringLiteral("The list ") + name +
                QStringLiteral(" did not arrive whole from the peer and was not kept."));
        });
    };
    QObject::connect(
        client_, &RequestingPeer::queueFull, this,
        [this] { dialogs_.warning(QString::fromLatin1(peer_text::kQueueFull)); },
        Qt::QueuedConnection);
}

PeerMenu::~PeerMenu() = default;

void PeerMenu::keep(const QString& name, const QByteArray& archive) {
    // The received folder is made under the data folder, never a data folder of its own.
    if (!isUsableDataFolder(state_.LocalFolder)) {
        dialogs_.warning(QStringLiteral("The list ") + name +
                         QStringLiteral(" received from the peer was not kept: the data folder ") +
                         state_.LocalFolder +
                         QStringLiteral(" is not a folder Brindle can write to."));
        return;
    }
    const KeptList kept = keepReceivedList(name, archive, receivedFolder(state_.LocalFolder));
    if (!kept.kept) {
        dialogs_.warning(QStringLiteral("The list ") + name +
                         QStringLiteral(" received from the peer was not kept: ") + kept.problem);
        return;
    }
    for (const QString& listing : kept.listings) {
        const bool known =
            std::any_of(state_.OfflineLists.rows.cbegin(), state_.OfflineLists.rows.cend(),
                        [&](const Location& row) { return row.path == listing; });
        if (known || state_.OfflineLists.count() >= LocationTable::kMaxRows) continue;
        if (dialogs_.question(QStringLiteral("Add the received list ") + listing +
                              QStringLiteral(" to the offline lists?")))
            state_.OfflineLists.rows.append({BaseFileName(listing), listing});
    }
}

void PeerMenu::noteDialogue(const QByteArray& data, RequestingSplit::Kind kind) {
    if (kind == RequestingSplit::Kind::Lists) {
        dialogue_.listsArrived = true;
        for (QByteArrayView name : splitListNames(splitRequestingSide(data).payload))
            dialogue_.offered.append(fromWire(name));
    }
    // The dialogue has ended once the list reply is in and no request waits or is unanswered.
    const SendQueue& q = state_.SendQueue;
    const bool ended =
        dialogue_.listsArrived && !q.hasWaiting() && q.entry(q.QueueHead).SendState == 0;
    if (!ended || dialogue_.told || (keep_ && keep_->isChecked())) return;
    dialogue_.told = true;
    QString note = QStringLiteral("Connected to the peer ") + state_.PeerInfo +
                   QStringLiteral(" at ") + state_.PeerAddress + QStringLiteral(". ");
    note += dialogue_.offered.isEmpty()
                ? QStringLiteral("It offers no lists.")
                : QStringLiteral("It offers these lists: ") +
                      dialogue_.offered.join(QStringLiteral(", ")) +
                      QStringLiteral(".\r\n\r\nTurn on File > Keep Received Lists to keep them.");
    QTimer::singleShot(0, this, [this, note] { dialogs_.message(note); });
}

void PeerMenu::addItems(QMenu* menu, QAction* before) {
    share_ = new QAction(QStringLiteral("&Share Lists With Peers"), menu);
    share_->setObjectName(QStringLiteral("SharePeers"));
    share_->setCheckable(true);
    QObject::connect(share_, &QAction::triggered, this, &PeerMenu::setSharing);
    connect_ = new QAction(QStringLiteral("&Connect To Peer..."), menu);
    connect_->setObjectName(QStringLiteral("ConnectPeer"));
    QObject::connect(connect_, &QAction::triggered, this, &PeerMenu::connectToPeer);
    keep_ = new QAction(QStringLiteral("&Keep Received Lists"), menu);
    keep_->setObjectName(QStringLiteral("KeepReceived"));
    keep_->setCheckable(true);
    menu->insertAction(before, share_);
    menu->insertAction(before, connect_);
    menu->insertAction(before, keep_);
    menu->insertSeparator(before);
}

void PeerMenu::restoreSharing() {
    if (state_.SharingLists) setSharing(true);
}

void PeerMenu::serveSendQueue() { client_->serveSendQueue(); }

void PeerMenu::setSharing(bool on) {
    if (!on) {
        server_->close();
    } else if (!server_->isListening() && !server_->listen(sharePort)) {
        dialogs_.warning(QStringLiteral("Could not share lists with peers on port %1: %2")
                             .arg(sharePort)
                             .arg(server_->errorString()));
        on = false;
    }
    share_->setChecked(on);
    state_.SharingLists = on;
}

void PeerMenu::connectToPeer() {
    const std::optional<QString> text = askForPeer();
    if (!text) return;
    const std::optional<PeerHost> peer = parsePeerHost(*text);
    if (!peer) {
        dialogs_.warning(QStringLiteral("Not a peer address: ") + *text);
        return;
    }
    dialogue_ = {};
    client_->connectToPeer(peer->host, peer->port);
}

}  // namespace brindle
