#pragma once

#include <atomic>

namespace brindle::cli {

// Makes SIGINT and SIGTERM end the event loop of the running QCoreApplication, so that a
// command running until interrupted unwinds and exits normally. Call once, after the
// application object exists.
void quitOnTerminationSignals();

// While it lives, every SIGINT and SIGTERM sets stop instead of ending the program, so that the
// running job stops at its next poll and removes what it has half written; a second signal does
// the same rather than kill it with its temporary files. A read from the terminal that the
// signal interrupts fails, so that a question waiting for its answer gives up too. The actions
// before it are restored when it goes.
class StopOnTerminationSignals {
public:
    explicit StopOnTerminationSignals(std::atomic<bool>& stop);
    ~StopOnTerminationSignals();
    StopOnTerminationSignals(const StopOnTerminationSignals&) = delete;
    StopOnTerminationSignals& operator=(const StopOnTerminationSignals&) = delete;
};

}  // namespace brindle::cli
