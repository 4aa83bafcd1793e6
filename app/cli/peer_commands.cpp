/*
 * Serves the configured lists to other peers, or asks such a server for its lists, with an event
 * loop driving both. Each command checks arguments, reads the settings into a local AppState and
 * builds its peer object on that. When asking, each arrival is printed, completion is worked out
 * again from the send queue in the state, and the silence timer is restarted; the run succeeds
 * when the timer fires or the peer disconnects while the dialogue counts as complete. With --save
 * the same arrivals also go to a collector, whose callbacks keep or report each archive.
 */
#include "peer_commands.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

#include "command_line.h"
#include "configured_state.h"
#include "core/app_state.h"
#include "core/kept_list.h"
#include "peer/peer_host.h"
#include "peer/received_archive.h"
#include "peer/requesting_peer.h"
#include "peer/serving_peer.h"
#include "platform/dialogs.h"
#include "platform/locale_format.h"
#include "termination_signals.h"

namespace brindle {

namespace {

const char kServeUsage[] =
    "Usage: brindle-cli serve [--port N]\n"
    "\n"
    "Answers other copies of Brindle that ask which lists this one offers, as the window does\n"
    "while \"Share Lists With Peers\" is on: the local locations of the settings, each sent as\n"
    "the archive of its listing (the data folder, the description and \".zip\") when that\n"
    "archive exists. Runs until interrupted (SIGINT or SIGTERM).\n"
    "\n"
    "The exchange has no authentication: anyone who can reach the port learns the names of\n"
    "the local locations and can fetch their listings.\n"
    "\n"
    "Options:\n"
    "  --port N   the port to listen on (default 6060; 0 takes any free port)\n"
    "  --help     show this text\n"
    "\n"
    "Output: the line 'Serving N lists on port P' on stdout once listening.\n"
    "\n"
    "Exit status: 0 after an interrupt, 1 when the port cannot be listened on, 2 for a usage\n"
    "error.\n";

const char kAskUsage[] =
    "Usage: brindle-cli ask [--wait SECONDS] [--save DIR] HOST[:PORT]\n"
    "\n"
    "Asks a serving copy of Brindle (port 6060 unless given; an IPv6 address in brackets) who\n"
    "it is and which lists it offers, and asks for each of them, as \"Connect To Peer...\" in\n"
    "the window does. Introduces itself with the nickname and join date of the settings.\n"
    "\n"
    "Options:\n"
    "  --wait SECONDS  how long the peer may stay silent (default 3); the command ends that\n"
    "                  long after the last arrival once every request has been answered\n"
    "  --save DIR      keep each archive received whole in DIR and unpack its listing there,\n"
    "                  once the archive has been checked; the listing can then be searched\n"
    "                  as an offline list (brindle-cli find QUERY DIR/NAME.txt)\n"
    "  --help          show this text\n"
    "\n"
    "Output on stdout, one line each, in the order learnt: 'Peer: ' with the peer's nickname\n"
    "and join day number, 'Address: ' with its address, 'Offered: ' with each list it offers,\n"
    "'Announced: ' with each archive it announces and, with --save, 'Kept: ' with each listing\n"
    "unpacked. An archive that does not arrive whole or does not check is reported on stderr\n"
    "and not kept.\n"
    "\n"
    "Exit status: 0 when the dialogue completed, 1 when the peer could not be reached, went\n"
    "silent or closed the connection before it ended, 2 for a usage error.\n";

constexpr int kDefaultWaitSeconds = 3;
// A floor for the first wait only: with the default of 3 seconds, connecting still gets 10, and
// once connected the --wait value applies.
constexpr int kConnectTimeoutMs = 10000;

// Runs whatever events are pending at each yield. Handlers can therefore run inside the call, and
// code that yields must expect shared state to have changed when it returns.
class ProcessEventsYield : public EventYield {
public:
    void yieldToUi() override { QCoreApplication::processEvents(); }
};

// Flushed line by line, so that a program reading the output through a pipe sees each line as it
// is learnt.
void printLine(const char* label, const QString& text) {
    std::printf("%s%s\n", label, text.toUtf8().constData());
    std::fflush(stdout);
}

void printError(const char* command, const QString& text) {
    std::fprintf(stderr, "brindle-cli %s: %s\n", command, text.toUtf8().constData());
}

// The announced archive's name. An announcement and the start of its archive often arrive
// together, and the recorded name then runs on into the archive's bytes: when it begins with
// the name of the request it answers, that is the name.
QString announcedName(const AppState& state) {
    // If the request was for "music" and the recorded name is "music.zipPK", the result is
    // "music.zip". With no current request, or a recorded name that begins otherwise, the name is
    // returned as recorded.
    if (const std::optional<QString> name = requestedListName(state.SendQueue)) {
        const QString archive = *name + QStringLiteral(".zip");
        if (state.IncomingList.startsWith(archive)) return archive;
    }
    return state.IncomingList;
}

}  // namespace

int runServeCommand(const QStringList& args) {
    cli::CommandParser parser("serve", kServeUsage);
    const QString portOption = QStringLiteral("port");
    parser.addValueOption(portOption);
    if (const std::optional<int> status = parser.parse(args)) return *status;
    if (!parser.positionalArguments().isEmpty()) return parser.usageError("unexpected argument");
    quint16 port = kDefaultPeerPort;
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint value = parser.value(portOption).toUInt(&ok);
        // Checked before the cast, since quint16 would wrap 65536 to 0, which stands for any free
        // port.
        if (!ok || value > 65535) return parser.usageError("--port needs a number from 0 to 65535");
        port = quint16(value);
    }

    const Locale locale = Locale::fromEnvironment();
    AppState state;
    readConfiguredState(state, QString(), locale);
    // Declared before the server that is given it, so it is destroyed after the server; state
    // comes earlier still for the same reason.
    ProcessEventsYield yield;
    ServingPeer server(peerContextOf(state), locale, yield);
    if (!server.listen(port)) {
        printError(
            "serve",
            QStringLiteral("cannot listen on port %1: %2").arg(port).arg(server.errorString()));
        return cli::kJobFailed;
    }
    // Set up before the loop starts, so that SIGINT or SIGTERM makes exec() return and the command
    // can close the server and report success.
    cli::quitOnTerminationSignals();
    // The count is that of the configured locations. The port comes from the server, because the
    // local variable stays 0 when any free port was requested.
    std::printf("Serving %d lists on port %u\n", state.LocalLocations.count(),
                unsigned(server.port()));
    std::fflush(stdout);
    QCoreApplication::exec();
    server.close();
    return cli::kSuccess;
}

int runAskCommand(const QStringList& args) {
    cli::CommandParser parser("ask", kAskUsage);
    const QString waitOption = QStringLiteral("wait"), saveOption = QStringLiteral("save");
    parser.addValueOption(waitOption);
    parser.addValueOption(saveOption);
    if (const std::optional<int> status = parser.parse(args)) return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) return parser.usageError("one HOST[:PORT] is needed");
    const std::optional<PeerHost> peerHost = parsePeerHost(positional[0]);
    if (!peerHost) return parser.usageError("HOST[:PORT] is not a host and port");
    int waitMs = kDefaultWaitSeconds * 1000;
    if (parser.isSet(waitOption)) {
        bool ok = false;
        const double seconds = parser.value(waitOption).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > 3600)
            return parser.usageError("--wait needs a number of seconds");
        // Kept in milliseconds for the timer, so fractions count: 0.5 gives 500.
        waitMs = int(seconds * 1000);
    }

    const Locale locale = Locale::fromEnvironment();
    AppState state;
    readConfiguredState(state, QString(), locale);
    QTimer sndQTime;
    // The interval alone does not start the timer, nor does anything else here: the peer receives
    // it, and each tick while it runs calls serveSendQueue.
    sndQTime.setInterval(100);
    RequestingPeer peer(peerContextOf(state), locale, sndQTime);
    QObject::connect(&sndQTime, &QTimer::timeout, &peer, &RequestingPeer::serveSendQueue);

    // completed is worked out anew at each arrival and can fall back to false, so it becomes an
    // exit status only when the silence timer fires or the connection closes.
    bool listsArrived = false, completed = false;
    // Stays a failure unless finish sets something else.
    int status = cli::kJobFailed;
    const auto finish = [&status](int code) {
        status = code;
        QCoreApplication::exit(code);
    };
    QTimer silence;
    silence.setSingleShot(true);
    // This is the normal end as well as the failing one. With --wait 3, a complete dialogue ends 3
    // seconds after its last arrival; an incomplete one fails, and the socket's state tells a
    // silent peer from one never reached.
    QObject::connect(&silence, &QTimer::timeout, [&] {
        if (completed) return finish(cli::kSuccess);
        printError("ask", peer.socket().state() == QAbstractSocket::ConnectedState
                              ? QStringLiteral("the peer went silent")
                              : QStringLiteral("cannot reach %1").arg(positional[0]));
        finish(cli::kJobFailed);
    });
    QObject::connect(&peer, &RequestingPeer::connected, [&] { silence.start(waitMs); });
    QObject::connect(&peer, &RequestingPeer::connectionFailed, [&](const QString& why) {
        printError("ask", QStringLiteral("cannot reach %1: %2").arg(positional[0], why));
        finish(cli::kJobFailed);
    });
    // A peer that closes after a complete dialogue ends the run at once, without the rest of the
    // silence period.
    QObject::connect(&peer.socket(), &QTcpSocket::disconnected, [&] {
        if (completed) return finish(cli::kSuccess);
        printError("ask", QStringLiteral("the peer closed the connection"));
        finish(cli::kJobFailed);
    });
    // Reported without ending the run; the dialogue goes on with what the queue holds.
    QObject::connect(&peer, &RequestingPeer::queueFull,
                     [] { printError("ask", QString::fromLatin1(peer_text::kQueueFull)); });
    QObject::connect(
        &peer, &RequestingPeer::arrived, [&](const QByteArray& data, RequestingSplit::Kind kind) {
            using Kind = RequestingSplit::Kind;
            if (kind == Kind::IAm) {
                // Name and address are taken from the state, not from the arriving bytes.
                printLine("Peer: ", state.PeerInfo);
                printLine("Address: ", state.PeerAddress);
            } else if (kind == Kind::Lists) {
                listsArrived = true;
                const RequestingSplit split = splitRequestingSide(data);
                // Split twice: the arrival into its parts, then the payload into names. The names
                // are views of bytes held elsewhere, so each is converted while split and data
                // still exist.
                for (QByteArrayView name : splitListNames(split.payload))
                    printLine("Offered: ", fromWire(name));
            } else if (kind == Kind::List) {
                printLine("Announced: ", announcedName(state));
            }
            const SendQueue& q = state.SendQueue;
            // All three must hold. Lists that have arrived are not enough while an entry waits,
            // and a head entry whose SendState is not 0 holds the end back even when nothing else
            // is waiting.
            completed = listsArrived && !q.hasWaiting() && q.entry(q.QueueHead).SendState == 0;
            // Every arrival restarts the wait, whatever its kind, so only an unbroken silence of
            // waitMs fires the timer.
            silence.start(waitMs);
        });

    const QString folder = parser.value(saveOption);
    // Tested before connectToPeer, so this usage error ends the command without contacting the
    // peer.
    if (parser.isSet(saveOption) && folder.isEmpty())
        return parser.usageError("--save needs a folder");

    ArchiveCollector collector;
    if (parser.isSet(saveOption)) {
        // Called with a list's name and its archive. A list that could not be kept is told on
        // stderr and leaves the exit status alone.
        collector.onArchive = [folder](const QString& name, const QByteArray& archive) {
            const KeptList kept = keepReceivedList(name, archive, folder);
            for (const QString& listing : kept.listings) printLine("Kept: ", listing);
            if (!kept.kept) printError("ask", name + QStringLiteral(" not kept: ") + kept.problem);
        };
        collector.onIncomplete = [](const QString& name) {
            printError("ask", name + QStringLiteral(" not kept: it did not arrive whole"));
        };
        // A second handler on the same signal. Qt calls handlers in the order they were connected,
        // so an arrival is printed as announced before its archive is reported as kept. The
        // requested name is read anew at each arrival, because the queue moves on between them.
        QObject::connect(&peer, &RequestingPeer::arrived, [&](const QByteArray& data) {
            collector.arrival(data, requestedListName(state.SendQueue));
        });
    }

    peer.connectToPeer(peerHost->host, peerHost->port);
    // Started along with the attempt, so that a host that never answers still ends the run.
    silence.start(std::max(waitMs, kConnectTimeoutMs));
    QCoreApplication::exec();
    // Called after the loop, when no further arrival will be handled, so that an archive cut off
    // midway can still be reported. The status has been decided by then and does not change.
    collector.finish();
    return status;
}

}  // namespace brindle
