#pragma once

#include <atomic>

namespace brindle::cli {

// While it lives, every SIGINT and SIGTERM sets stop instead of ending the program, so that the
// running job stops at its next poll and removes what it has half written; a second signal does
// the same rather than kill it with its temporary files. The actions before it are restored
// when it goes. One at a time.
class TerminationSignals {
public:
    enum class Then {
        // A read from the terminal that the signal interrupts fails, so that a question waiting
        // for its answer gives up too.
        StopAtPoll,
        // The event loop of the running QCoreApplication ends too, so that a command running
        // until interrupted unwinds and exits normally. After the application object exists.
        QuitEventLoop,
    };

    TerminationSignals(std::atomic<bool>& stop, Then then);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
};

}  // namespace brindle::cli
