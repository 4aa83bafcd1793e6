/*
 * Runs the two peer commands on an event loop: one offers the configured lists on a TCP port, the
 * other questions such a server and prints or keeps what it sends. Both check their arguments
 * first and then read the settings into a local AppState, from which the peer object gets its
 * context. Serving packs outdated archives, listens, prints its port and blocks in exec() until a
 * signal. Asking is driven by signals of the requesting peer, its socket and two timers; the first
 * of them to settle the outcome fixes the exit status and stops the loop.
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
#include "core/search_run.h"
#include "peer/list_archive.h"
#include "peer/list_packer.h"
#include "peer/peer_host.h"
#include "peer/requesting_peer.h"
#include "peer/serving_peer.h"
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
    "Output: the line 'Serving N lists on port P' on stdout once listening, N the lists whose\n"
    "archive exists; a failure that ends a peer's connection is told on stderr.\n"
    "\n"
    "Exit status: 0 after an interrupt, 1 when the port cannot be listened on, 2 for a usage\n"
    "error.\n";

const char kAskUsage[] =
    "Usage: brindle-cli ask [--wait SECONDS] [--timeout SECONDS] [--save DIR] HOST[:PORT]\n"
    "\n"
    "Asks a serving copy of Brindle (port 6060 unless given; an IPv6 address in brackets) who\n"
    "it is and which lists it offers, and asks for each of them, as \"Connect To Peer...\" in\n"
    "the window does. Introduces itself with the nickname and join date of the settings.\n"
    "\n"
    "Options:\n"
    "  --wait SECONDS     how long the peer may stay silent (default 3)\n"
    "  --timeout SECONDS  how long the whole dialogue may take (default 300)\n"
    "  --save DIR         keep each list received whole in DIR, once its archive has been\n"
    "                     checked: the listing NAME.txt of the list NAME, and its archive\n"
    "                     NAME.zip; it can then be searched as an offline list\n"
    "                     (brindle-cli find QUERY DIR/NAME.txt). A file of DIR that no\n"
    "                     received list wrote is never replaced\n"
    "  --help             show this text\n"
    "\n"
    "Output on stdout, one line each, in the order learnt: 'Peer: ' with the peer's nickname\n"
    "and join day number, 'Address: ' with its address, 'Offered: ' with each list it offers,\n"
    "'Announced: ' with each archive it announces and, with --save, 'Kept: ' with each listing\n"
    "unpacked. Control characters of the peer's texts are written as U+FFFD. An archive that\n"
    "does not arrive whole or does not check is reported on stderr and not kept.\n"
    "\n"
    "Exit status: 0 when the dialogue completed, 1 when the peer could not be reached, went\n"
    "silent, closed the connection before it ended or took longer than --timeout, 2 for a\n"
    "usage error.\n";

constexpr int kDefaultWaitSeconds = 3;
constexpr int kDefaultTimeoutSeconds = 300;
// The least time allowed for connecting, which may take longer than a connected peer may stay
// silent: with the default --wait of 3 seconds, the attempt still gets 10.
constexpr int kConnectTimeoutMs = 10000;

// A peer's text for the terminal: control characters (U+0000 to U+001F, U+007F to U+009F)
// become U+FFFD, so that it can neither move the cursor nor forge a line, as find writes them.
QString printable(QString text) {
    // The parameter is a copy, so the caller's text stays as it is. Line feeds and tabs fall in
    // the range too: a name holding a line feed is printed on one line, with U+FFFD in its place.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            c = QChar::ReplacementCharacter;
    return text;
}

// Flushes after each line, so that a reader on a pipe gets it when it is learnt and not when the
// buffer fills. Only the text is filtered; the label goes out as given.
void printLine(const char* label, const QString& text) {
    std::printf("%s%s\n", label, printable(text).toUtf8().constData());
    std::fflush(stdout);
}

// A seconds option from 0 (exclusive) to an hour; nothing when it is not one.
std::optional<int> secondsOption(const cli::CommandParser& parser, const QString& option,
                                 int defaultSeconds) {
    // The result is in milliseconds on both paths, while the option and the default are in
    // seconds.
    if (!parser.isSet(option)) return defaultSeconds * 1000;
    bool ok = false;
    const double seconds = parser.value(option).toDouble(&ok);
    if (!ok || seconds <= 0 || seconds > 3600) return std::nullopt;
    // Fractions of a second count: 2.5 gives 2500.
    return int(seconds * 1000);
}

void printError(const char* command, const QString& text) {
    std::fprintf(stderr, "brindle-cli %s: %s\n", command, printable(text).toUtf8().constData());
}

}  // namespace

int runServeCommand(const QStringList& args) {
    cli::CommandParser parser("serve", kServeUsage);
    const QString portOption = QStringLiteral("port");
    parser.addValueOption(portOption);
    // A status from parse ends the command here; without one the arguments stand and the run goes
    // on.
    if (const std::optional<int> status = parser.parse(args)) return *status;
    if (!parser.positionalArguments().isEmpty()) return parser.usageError("unexpected argument");
    quint16 port = kDefaultPeerPort;
    if (parser.isSet(portOption)) {
        bool ok = false;
        // The range is checked before the narrowing to quint16, which would wrap: 65536 would
        // become 0 and take any free port instead of being refused.
        const uint value = parser.value(portOption).toUInt(&ok);
        if (!ok || value > 65535) return parser.usageError("--port needs a number from 0 to 65535");
        port = quint16(value);
    }

    const Locale locale = Locale::fromEnvironment();
    AppState state;
    readConfiguredState(state, QString(), locale);
    // Archives that are missing or older than their listing are packed first, as turning
    // sharing on in the window does.
    QList<PackJob> jobs;
    for (int row = 0; row < state.LocalLocations.count(); ++row)
        jobs.append(
            {localListingPath(state, row),
             listArchivePath(state.LocalFolder, state.LocalLocations.rows[row].description)});
    // Done before the server exists, so the port opens only after the packing. An empty text means
    // success; a failure is reported for its own archive, and the other jobs and the serving go
    // on.
    for (const PackJob& job : ListPacker::outdated(jobs))
        if (const QString why = packListing(job.listing, job.archive); !why.isEmpty())
            printError("serve",
                       QStringLiteral("cannot write ") + job.archive + QStringLiteral(": ") + why);
    // state is declared before the server and therefore destroyed after it; keep that order, since
    // the server's context is made from it.
    ServingPeer server(peerContextOf(state), locale);
    QObject::connect(&server, &ServingPeer::problem,
                     [](const QString& text) { printError("serve", text); });
    if (!server.listen(port)) {
        printError(
            "serve",
            QStringLiteral("cannot listen on port %1: %2").arg(port).arg(server.errorString()));
        return cli::kJobFailed;
    }
    std::atomic<bool> interrupted{false};
    // Has to live until exec() has returned, hence a named object: a temporary would be gone
    // before the loop starts. A signal ends exec() below, and the command then closes the server
    // and returns 0.
    const cli::TerminationSignals quitOnSignals(interrupted,
                                                cli::TerminationSignals::Then::QuitEventLoop);
    // The port is asked of the server, because the local variable is still 0 when any free port
    // was requested. The flush lets a script that waits for this line connect at once.
    std::printf("Serving %d lists on port %u\n", int(server.offeredLists().size()),
                unsigned(server.port()));
    std::fflush(stdout);
    QCoreApplication::exec();
    server.close();
    return cli::kSuccess;
}

int runAskCommand(const QStringList& args) {
    cli::CommandParser parser("ask", kAskUsage);
    const QString waitOption = QStringLiteral("wait"), saveOption = QStringLiteral("save"),
                  timeoutOption = QStringLiteral("timeout");
    parser.addValueOption(waitOption);
    parser.addValueOption(timeoutOption);
    parser.addValueOption(saveOption);
    if (const std::optional<int> status = parser.parse(args)) return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) return parser.usageError("one HOST[:PORT] is needed");
    const std::optional<PeerHost> peerHost = parsePeerHost(positional[0]);
    if (!peerHost) return parser.usageError("HOST[:PORT] is not a host and port");
    const std::optional<int> waitMs = secondsOption(parser, waitOption, kDefaultWaitSeconds);
    if (!waitMs) return parser.usageError("--wait needs a number of seconds");
    const std::optional<int> timeoutMs =
        secondsOption(parser, timeoutOption, kDefaultTimeoutSeconds);
    if (!timeoutMs) return parser.usageError("--timeout needs a number of seconds");
    const QString folder = parser.value(saveOption);
    // isSet tells an empty --save value from an absent option. Past this check an empty folder
    // means that no archive is to be kept.
    if (parser.isSet(saveOption) && folder.isEmpty())
        return parser.usageError("--save needs a folder");

    const Locale locale = Locale::fromEnvironment();
    AppState state;
    readConfiguredState(state, QString(), locale);
    QTimer sndQTime;
    sndQTime.setInterval(100);
    // Nothing in this function starts the timer; it is handed to the peer, and while it runs it
    // calls serveSendQueue every 100 ms.
    RequestingPeer peer(peerContextOf(state), locale, sndQTime);
    QObject::connect(&sndQTime, &QTimer::timeout, &peer, &RequestingPeer::serveSendQueue);

    bool listsArrived = false, over = false;
    int status = cli::kJobFailed;
    // Only the first outcome counts. Signals that follow it, such as disconnected after a success,
    // must not change the status.
    const auto finish = [&](int code) {
        if (over) return;
        over = true;
        status = code;
        QCoreApplication::exit(code);
    };
    // Tests over before printing as well: finish alone would keep the status but let a second
    // error message through.
    const auto fail = [&](const QString& why) {
        if (over) return;
        printError("ask", why);
        finish(cli::kJobFailed);
    };
    // Needs both halves: settled requests alone do not end the dialogue before the peer's offer
    // has arrived.
    const auto completed = [&] { return listsArrived && peer.settled(); };
    QTimer silence, deadline;
    silence.setSingleShot(true);
    deadline.setSingleShot(true);
    // One timer covers both connecting and waiting for replies, and the socket's state tells which
    // of them ran out.
    QObject::connect(&silence, &QTimer::timeout, [&] {
        if (peer.socket().state() != QAbstractSocket::ConnectedState)
            return fail(QStringLiteral("cannot reach %1").arg(positional[0]));
        // The peer object is told of the silence before completion is tested, so that whatever it
        // settles on that notice still counts and the run can end with success.
        peer.peerSilent();
        if (completed()) return finish(cli::kSuccess);
        fail(QStringLiteral("the peer went silent"));
    });
    // Never restarted, unlike the silence timer, so a peer that keeps sending cannot stretch the
    // dialogue beyond --timeout.
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        fail(QStringLiteral("the dialogue did not end within %1 seconds")
                 .arg(double(*timeoutMs) / 1000));
    });
    // Restarts the running timer, which replaces the longer allowance for connecting with the
    // --wait value.
    QObject::connect(&peer, &RequestingPeer::connected, [&] { silence.start(*waitMs); });
    // A peer that sends is not silent, even while its bytes complete no message.
    QObject::connect(&peer.socket(), &QTcpSocket::readyRead, &peer, [&] {
        if (!over) silence.start(*waitMs);
    });
    QObject::connect(&peer, &RequestingPeer::connectionFailed, [&](const QString& why) {
        fail(QStringLiteral("cannot reach %1: %2").arg(positional[0], why));
    });
    QObject::connect(&peer, &RequestingPeer::sendFailed, [&](const QString& why) {
        fail(QStringLiteral("cannot send to the peer: ") + why);
    });
    // With the peer as context: the socket, its child, goes after the peer's own end.
    QObject::connect(&peer.socket(), &QTcpSocket::disconnected, &peer, [&] {
        peer.peerSilent();
        if (completed()) return finish(cli::kSuccess);
        fail(QStringLiteral("the peer closed the connection"));
    });
    // Only reported; the dialogue goes on and its end is decided by the other handlers.
    QObject::connect(&peer, &RequestingPeer::queueFull,
                     [] { printError("ask", QString::fromLatin1(peer_text::kQueueFull)); });
    // Each event is printed or stored first and then tested for completion, so the run ends with
    // the last reply and does not wait out the silence.
    QObject::connect(&peer, &RequestingPeer::received, [&](const ReplyEvent& e) {
        using Kind = ReplyEvent::Kind;
        // exit() only asks the loop to stop, so events delivered in the same turn can still get
        // here after the outcome is fixed.
        if (over) return;
        switch (e.kind) {
            case Kind::IAm:
                printLine("Peer: ", state.PeerInfo);
                printLine("Address: ", state.PeerAddress);
                break;
            case Kind::Lists:
                listsArrived = true;
                break;
            case Kind::ListName:
                printLine("Offered: ", fromWire(e.bytes));
                break;
            case Kind::Announced:
                printLine("Announced: ", fromWire(e.bytes));
                break;
            case Kind::Archive:
                // Without --save the archive is not written, but the event still reaches the
                // completion test below.
                if (!folder.isEmpty()) {
                    const QString name = fromWire(e.name);
                    const KeptList kept = keepReceivedList(name, e.bytes, folder);
                    // Listings and failure are reported separately, so any listing the result
                    // names is printed even when kept is false. A list that is not kept does not
                    // make the command fail.
                    for (const QString& listing : kept.listings) printLine("Kept: ", listing);
                    if (!kept.kept)
                        printError("ask", name + QStringLiteral(" not kept: ") + kept.problem);
                }
                break;
            // Told on stderr but no failure of the run: the status is still 0 when the dialogue
            // completes.
            case Kind::ArchiveMissing:
                printError("ask", fromWire(e.name) +
                                      (folder.isEmpty()
                                           ? QStringLiteral(" did not arrive whole")
                                           : QStringLiteral(" not kept: it did not arrive whole")));
                break;
            default:
                break;
        }
        if (completed()) return finish(cli::kSuccess);
        // Restarted after the event has been handled, so the time spent checking and unpacking an
        // archive is not counted as the peer's silence.
        silence.start(*waitMs);
    });

    // An interrupt ends the run through the event loop, so that nothing half-kept stays.
    std::atomic<bool> interrupted{false};
    const cli::TerminationSignals quitOnSignals(interrupted,
                                                cli::TerminationSignals::Then::QuitEventLoop);
    peer.connectToPeer(peerHost->host, peerHost->port);
    silence.start(std::max(*waitMs, kConnectTimeoutMs));
    // Counts from the connection attempt. With --timeout 5 this timer, and not the 10 seconds for
    // connecting, ends an attempt that hangs.
    deadline.start(*timeoutMs);
    const int code = QCoreApplication::exec();
    // When over is false the loop was ended by something other than finish, such as a signal. That
    // is no completed dialogue, so a code of 0 becomes kJobFailed; other codes pass through.
    return over ? status : code == 0 ? cli::kJobFailed : code;
}

}  // namespace brindle
