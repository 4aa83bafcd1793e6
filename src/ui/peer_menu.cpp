/*
 * Runs exchanges of lists with peers from the File menu, one outgoing exchange at a time, and
 * serves this program's own lists through server_. connectToPeer() resets exchange_, starts the
 * deadline and sets client_ going; the client's signals then fill exchange_ through onReceived()
 * and keep(), while two timers watch for silence and overlong runs. Completion, failure and
 * timeout lead to endExchange(), which takes exchange_ away before it tells the result, so a late
 * signal finds nothing running. Message boxes about an exchange or a serving problem are opened
 * from the event loop, not inside a socket handler.
 */
#include "ui/peer_menu.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/app_state.h"
#include "core/base_file_name.h"
#include "core/index_keeper.h"
#include "core/kept_list.h"
#include "core/search_run.h"
#include "peer/list_archive.h"
#include "peer/list_packer.h"
#include "peer/peer_host.h"
#include "peer/requesting_peer.h"
#include "peer/serving_peer.h"
#include "platform/dialogs.h"
#include "platform/file_rules.h"
#include "platform/locale_format.h"

namespace brindle {

namespace {

namespace text {
const QString kAskPeer =
    QStringLiteral("Peer to connect to (host or host:port, port 6060 if none):");
const QString kNotAnAddress = QStringLiteral("Not a peer address: ");
const QString kCannotConnect = QStringLiteral("Could not connect to the peer: ");
const QString kCannotShare = QStringLiteral("Could not share lists with peers on port %1: %2");
const QString kServeProblem = QStringLiteral("A peer asking for the shared lists was not served: ");
const QString kCannotPack =
    QStringLiteral("Some lists cannot be offered to peers: their archives were not made.\r\n\r\n");
const QString kSilent =
    QStringLiteral("The peer %1 did not answer for %2 seconds; the exchange was ended.");
const QString kTooLong =
    QStringLiteral("The exchange with the peer %1 took longer than %2 seconds and was ended.");
const QString kClosed =
    QStringLiteral("The peer %1 closed the connection before the exchange ended.");
const QString kCannotSend = QStringLiteral("Could not send to the peer %1: %2");
const QString kConnected = QStringLiteral("Connected to the peer %1 at %2. ");
const QString kJoined = QStringLiteral("%1 (joined %2)");
const QString kNoLists = QStringLiteral("It offers no lists.");
const QString kOffers = QStringLiteral("It offers these lists: %1.");
const QString kTurnOnKeep =
    QStringLiteral("\r\n\r\nTurn on File > Keep Received Lists to keep them.");
const QString kKept = QStringLiteral("\r\n\r\nReceived and kept: %1.");
const QString kNotKept = QStringLiteral("The list %1 received from the peer was not kept: %2");
const QString kNotWhole =
    QStringLiteral("The list %1 did not arrive whole from the peer and was not kept.");
const QString kDataFolder =
    QStringLiteral("the data folder %1 is not a folder Brindle can write to.");
// The main window's status line after an exchange that went well: %1 the peer, %2 the files
// received, or what it offers.
const QString kStatusReceived = QStringLiteral("Received from the peer %1: %2.");
// %2 takes one of the three kOffered phrases below, chosen by the number of lists offered.
const QString kStatusNothing =
    QStringLiteral("Exchange with the peer %1 done: %2, nothing received.");
const QString kOfferedNone = QStringLiteral("it offers no lists");
const QString kOfferedOne = QStringLiteral("it offers 1 list");
const QString kOfferedMany = QStringLiteral("it offers %1 lists");
const QString kAddOne = QStringLiteral("Add the received list %1 to the offline lists?");
const QString kAddMany = QStringLiteral("Add the received lists %1 to the offline lists?");
}  // namespace text

// Cancel gives a null string and OK on an empty box an empty one; the caller tests isEmpty(), so
// both count as no answer.
QString askWithDialog() {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(QApplication::activeWindow(), QStringLiteral("Brindle"),
                              text::kAskPeer, QLineEdit::Normal, QString(), &ok);
    return ok ? answer : QString();
}

// Divides as double, so that fractions survive: 3000 ms gives "3", 2500 ms gives "2.5".
QString seconds(std::chrono::milliseconds ms) { return QString::number(double(ms.count()) / 1000); }

}  // namespace

PeerMenu::PeerMenu(AppState& state, Dialogs& dialogs, const Locale& locale, QTimer& sndQTime,
                   QObject* parent)
    : QObject(parent),
      state_(state),
      dialogs_(dialogs),
      locale_(locale),
      server_(new ServingPeer(peerContextOf(state), locale, this)),
      client_(new RequestingPeer(peerContextOf(state), locale, sndQTime, this)),
      packer_(new ListPacker(this)),
      silence_(new QTimer(this)),
      deadline_(new QTimer(this)) {
    askForPeer = []() -> std::optional<QString> {
        const QString answer = askWithDialog();
        if (answer.isEmpty()) return std::nullopt;
        return answer;
    };
    // Single shot, and start() on a running timer begins its count again: this is how each sign of
    // life from the peer postpones onSilence(), while the deadline is started once per exchange
    // and not extended.
    silence_->setSingleShot(true);
    deadline_->setSingleShot(true);
    QObject::connect(silence_, &QTimer::timeout, this, &PeerMenu::onSilence);
    QObject::connect(deadline_, &QTimer::timeout, this, [this] {
        endExchange(text::kTooLong.arg(exchange_.host, seconds(exchangeTimeout)));
    });
    // Silence is counted only from the connection on; while connecting, the exchange ends by
    // connectionFailed or by the deadline.
    QObject::connect(client_, &RequestingPeer::connected, this,
                     [this] { silence_->start(silenceTimeout); });
    QObject::connect(client_, &RequestingPeer::connectionFailed, this,
                     [this](const QString& why) { endExchange(text::kCannotConnect + why); });
    QObject::connect(client_, &RequestingPeer::sendFailed, this, [this](const QString& why) {
        endExchange(text::kCannotSend.arg(exchange_.host, why));
    });
    QObject::connect(&client_->socket(), &QTcpSocket::disconnected, this, [this] {
        // endExchange() and connectToPeer() clear exchange_ before they close the client, so a
        // disconnect of our own making, or one after a finished exchange, stops here and is not
        // told as a failure.
        if (!exchange_.running) return;
        // The end of the connection may also be the end of a reply still being read. peerSilent()
        // lets the client finish it, which can end the exchange through onReceived(); only if it
        // is still running did the peer leave too early.
        client_->peerSilent();
        if (exchange_.running) endExchange(text::kClosed.arg(exchange_.host));
    });
    QObject::connect(client_, &RequestingPeer::received, this, &PeerMenu::onReceived);
    // A failure that ended a peer's connection to this window: told, one box at a time.
    QObject::connect(server_, &ServingPeer::problem, this, [this](const QString& problem) {
        // The flag stays set from the first problem until its box is closed; problems arriving in
        // between are dropped, not queued, so a misbehaving peer cannot pile up boxes.
        if (tellingServeProblem_) return;
        tellingServeProblem_ = true;
        QTimer::singleShot(0, this, [this, problem] {
            dialogs_.warning(text::kServeProblem + problem);
            tellingServeProblem_ = false;
        });
    });
    packer_->onFinished = [this](const QStringList& problems) {
        if (!problems.isEmpty())
            dialogs_.warning(text::kCannotPack + problems.join(QStringLiteral("\r\n")));
    };
    // A peer that sends is not silent, even while its bytes complete no message.
    QObject::connect(&client_->socket(), &QTcpSocket::readyRead, this, [this] {
        if (exchange_.running) silence_->start(silenceTimeout);
    });
    // A full queue is noted as a problem but does not end the exchange; the note appears in the
    // closing box.
    QObject::connect(client_, &RequestingPeer::queueFull, this, [this] {
        if (exchange_.running)
            exchange_.problems.append(QString::fromLatin1(peer_text::kQueueFull));
    });
}

PeerMenu::~PeerMenu() = default;

// Records one reply event, then decides whether the exchange is complete. Events that come when no
// exchange is running are ignored.
void PeerMenu::onReceived(const ReplyEvent& e) {
    using Kind = ReplyEvent::Kind;
    if (!exchange_.running) return;
    switch (e.kind) {
        case Kind::Lists:
            exchange_.listsArrived = true;
            break;
        case Kind::ListName:
            exchange_.offered.append(fromWire(e.bytes));
            break;
        case Kind::Archive:
            // With keeping off an archive is dropped here without a problem being noted; the
            // closing box then tells how to turn keeping on.
            if (state_.KeepingReceived) keep(fromWire(e.name), e.bytes);
            break;
        case Kind::ArchiveMissing:
            if (state_.KeepingReceived)
                exchange_.problems.append(text::kNotWhole.arg(fromWire(e.name)));
            break;
        default:
            break;
    }
    // Tested after the event is recorded, so that the last one is counted too. Both conditions are
    // needed: a client with nothing outstanding has not finished if the answer about lists has yet
    // to come. Otherwise the peer gets a fresh silence period.
    if (exchange_.listsArrived && client_->settled()) return endExchange({});
    silence_->start(silenceTimeout);
}

// A silence can be a normal end, when it completes the last reply, or a failure. peerSilent()
// comes first so that the client can settle such a reply; the state is then looked at again.
void PeerMenu::onSilence() {
    if (!exchange_.running) return;
    client_->peerSilent();
    if (!exchange_.running) return;  // the silence ended the last reply, and the exchange
    if (exchange_.listsArrived && client_->settled()) return endExchange({});
    endExchange(text::kSilent.arg(exchange_.host, seconds(silenceTimeout)));
}

// Stores one received archive and notes the outcome in exchange_. A failure becomes a problem and
// leaves the exchange running, so the other lists still arrive. One archive may yield several
// listings, and each is sent to the index keeper if one is set.
void PeerMenu::keep(const QString& name, const QByteArray& archive) {
    // The received folder is made under the data folder, never a data folder of its own.
    if (!isUsableDataFolder(state_.LocalFolder)) {
        exchange_.problems.append(
            text::kNotKept.arg(name, text::kDataFolder.arg(state_.LocalFolder)));
        return;
    }
    const KeptList kept = keepReceivedList(name, archive, receivedFolder(state_.LocalFolder));
    if (!kept.kept)
        exchange_.problems.append(text::kNotKept.arg(name, kept.problem));
    else
        exchange_.kept += kept.listings;
    if (kept.kept && indexKeeper_)
        for (const QString& listing : kept.listings) indexKeeper_->request(listing);
}

QString PeerMenu::peerText() const {
    // "NICK DAYS": the join day number is shown as the date it stands for.
    const QString& info = state_.PeerInfo;
    // The last space is the separator, so a nick may contain spaces itself. Text that does not fit
    // the pattern is returned unchanged.
    const qsizetype space = info.lastIndexOf(u' ');
    if (space < 0) return info;
    QString number = info.mid(space + 1);
    number.replace(locale_.decimalPoint(), u'.');
    bool ok = false;
    const double days = number.toDouble(&ok);
    if (!ok || !std::isfinite(days) || std::fabs(days) > 3e6) return info;
    // The fraction of a day is cut off downwards: 45000.5 gives 45000, times 86400 is 3888000000
    // seconds, more than 32 bits hold, so the product is made in 64 bits.
    const DateTime day{std::int64_t(std::floor(days)) * 86400};
    // Both values go into one arg() call, so a "%2" inside the nick is not taken for a
    // placeholder.
    return text::kJoined.arg(info.left(space), locale_.generalDate(day));
}

// Does nothing when the parent is not a main window. Shows file names without their folders; the
// closing box gives the full paths.
void PeerMenu::tellInStatusLine(const Exchange& ended) const {
    auto* window = qobject_cast<QMainWindow*>(parent());
    if (!window) return;
    QStringList files;
    for (const QString& listing : ended.kept) files.append(QFileInfo(listing).fileName());
    const qsizetype offered = ended.offered.size();
    const QString text =
        !files.isEmpty() ? text::kStatusReceived.arg(ended.host, files.join(QStringLiteral(", ")))
                         : text::kStatusNothing.arg(
                               ended.host, offered == 0   ? text::kOfferedNone
                                           : offered == 1 ? text::kOfferedOne
                                                          : text::kOfferedMany.arg(offered));
    window->statusBar()->showMessage(text);
}

// An empty failure means the exchange went well. Calls after the first do nothing, so the handlers
// need not agree on which of them ends it.
void PeerMenu::endExchange(const QString& failure) {
    if (!exchange_.running) return;
    // Must come before close(): running is then already false when the socket reports its
    // disconnect, and no second ending is told.
    Exchange ended = std::exchange(exchange_, {});
    silence_->stop();
    deadline_->stop();
    // A failed exchange is over: what its peer may still send belongs to no exchange.
    if (!failure.isEmpty()) client_->close();

    if (failure.isEmpty()) tellInStatusLine(ended);

    QString note;
    if (failure.isEmpty()) {
        note = text::kConnected.arg(peerText(), state_.PeerAddress);
        note += ended.offered.isEmpty()
                    ? text::kNoLists
                    : text::kOffers.arg(ended.offered.join(QStringLiteral(", ")));
        if (!ended.offered.isEmpty() && !state_.KeepingReceived) note += text::kTurnOnKeep;
    } else {
        note = failure;
    }
    // Told after a failure as well: lists kept before the exchange broke off remain kept.
    if (!ended.kept.isEmpty()) note += text::kKept.arg(ended.kept.join(QStringLiteral(", ")));
    for (const QString& problem : std::as_const(ended.problems))
        note += QStringLiteral("\r\n\r\n") + problem;

    // Only listings not yet among the offline lists are asked about, each once: if a, b and a were
    // kept and b is already a row, fresh holds just a.
    QStringList fresh;
    for (const QString& listing : std::as_const(ended.kept)) {
        const bool known =
            std::any_of(state_.OfflineLists.rows.cbegin(), state_.OfflineLists.rows.cend(),
                        [&](const Location& row) { return row.path == listing; });
        if (!known && !fresh.contains(listing)) fresh.append(listing);
    }
    // One box says how the exchange went; it asks about the new lists when there are some.
    // It is shown after the arrival being handled, whose socket handler it would otherwise nest.
    QTimer::singleShot(0, this, [this, note, fresh, failed = !failure.isEmpty()] {
        if (fresh.isEmpty()) {
            failed ? dialogs_.warning(note) : dialogs_.message(note);
            return;
        }
        const QString ask = (fresh.size() == 1 ? text::kAddOne : text::kAddMany)
                                .arg(fresh.join(QStringLiteral(", ")));
        // Answering no leaves the received files where they are; they are just not added as rows.
        // The limit below is checked before each row.
        if (!dialogs_.question(note + QStringLiteral("\r\n\r\n") + ask)) return;
        for (const QString& listing : fresh)
            if (state_.OfflineLists.count() < LocationTable::kMaxRows)
                state_.OfflineLists.rows.append({BaseFileName(listing), listing});
    });
}

void PeerMenu::addItems(QMenu* menu, QAction* before) {
    share_ = new QAction(QStringLiteral("&Share Lists With Peers"), menu);
    share_->setObjectName(QStringLiteral("SharePeers"));
    share_->setCheckable(true);
    // Connected to triggered, which a user's click emits but setChecked() does not, so
    // setSharing() can set the tick without calling itself again.
    QObject::connect(share_, &QAction::triggered, this, &PeerMenu::setSharing);
    connect_ = new QAction(QStringLiteral("&Connect To Peer..."), menu);
    connect_->setObjectName(QStringLiteral("ConnectPeer"));
    QObject::connect(connect_, &QAction::triggered, this, &PeerMenu::connectToPeer);
    keep_ = new QAction(QStringLiteral("&Keep Received Lists"), menu);
    keep_->setObjectName(QStringLiteral("KeepReceived"));
    keep_->setCheckable(true);
    QObject::connect(keep_, &QAction::triggered, this, &PeerMenu::setKeeping);
    menu->insertAction(before, share_);
    menu->insertAction(before, connect_);
    menu->insertAction(before, keep_);
    menu->insertSeparator(before);
}

// Call after addItems(): setSharing() uses share_ without a null check.
void PeerMenu::restoreSharing() {
    if (keep_) keep_->setChecked(state_.KeepingReceived);
    if (state_.SharingLists) setSharing(true);
}

void PeerMenu::serveSendQueue() { client_->serveSendQueue(); }

void PeerMenu::setKeeping(bool on) {
    state_.KeepingReceived = on;
    if (keep_) keep_->setChecked(on);
}

// Turning on while already listening skips listen() but still looks for archives to pack. If
// listening fails, on becomes false, which takes back the tick the click has set and also clears
// the remembered setting.
void PeerMenu::setSharing(bool on) {
    if (!on) {
        server_->close();
    } else if (!server_->isListening() && !server_->listen(sharePort)) {
        dialogs_.warning(text::kCannotShare.arg(sharePort).arg(server_->errorString()));
        on = false;
    }
    share_->setChecked(on);
    state_.SharingLists = on;
    if (!on) return;
    // Archives are otherwise made only by a rescan while sharing is on.
    QList<PackJob> jobs;
    // Pairs each local listing with the archive to be made from it; outdated() then picks the
    // pairs that need packing.
    for (int row = 0; row < state_.LocalLocations.count(); ++row)
        jobs.append(
            {localListingPath(state_, row),
             listArchivePath(state_.LocalFolder, state_.LocalLocations.rows[row].description)});
    packer_->pack(ListPacker::outdated(jobs));
}

// A cancelled question or an unreadable address returns before anything is reset, so a running
// exchange goes on undisturbed.
void PeerMenu::connectToPeer() {
    const std::optional<QString> answer = askForPeer();
    if (!answer) return;
    const std::optional<PeerHost> peer = parsePeerHost(*answer);
    if (!peer) {
        dialogs_.warning(text::kNotAnAddress + *answer);
        return;
    }
    // A new exchange: the one before it, if still running, ends without a word.
    silence_->stop();
    // Cleared before close(), so the old connection's disconnect is not told as a failure. running
    // is set before connecting, so that even an immediate failure is reported. The deadline needs
    // no stop, as start() restarts it.
    exchange_ = {};
    client_->close();
    exchange_.running = true;
    exchange_.host = answer->trimmed();
    deadline_->start(exchangeTimeout);
    client_->connectToPeer(peer->host, peer->port);
}

}  // namespace brindle
