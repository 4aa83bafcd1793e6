#include "termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

#include "platform/unique_fd.h"

namespace brindle::cli {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

std::atomic<bool>* stopRequest = nullptr;
// Written to at a signal when the event loop is to end: a signal handler may only do
// async-signal-safe work, so the loop reads the byte and quits.
std::atomic<int> wakeFd{-1};
struct sigaction previousInt, previousTerm;

void onSignal(int) {
    if (stopRequest) stopRequest->store(true);
    if (const int fd = wakeFd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
}

// The event loop's end of the pipe, for the one TerminationSignals that quits it.
struct Wake {
    UniqueFd read, write;
    std::unique_ptr<QSocketNotifier> notifier;
};
std::unique_ptr<Wake> wake;

void watchForQuit() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    wake = std::make_unique<Wake>();
    wake->read.reset(fds[0]);
    wake->write.reset(fds[1]);
    wake->notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    QSocketNotifier* notifier = wake->notifier.get();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    wakeFd.store(fds[1]);
}

}  // namespace

TerminationSignals::TerminationSignals(std::atomic<bool>& stop, Then then) {
    stopRequest = &stop;
    if (then == Then::QuitEventLoop) watchForQuit();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a blocking read returns with EINTR; the event loop's calls go on.
    action.sa_flags = then == Then::QuitEventLoop ? SA_RESTART : 0;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

TerminationSignals::~TerminationSignals() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    wakeFd.store(-1);
    wake.reset();
    stopRequest = nullptr;
}

}  // namespace brindle::cli
