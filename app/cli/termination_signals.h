#pragma once

namespace brindle::cli {

// Makes SIGINT and SIGTERM end the event loop of the running QCoreApplication, so that a
// command running until interrupted unwinds and exits normally. Call once, after the
// application object exists.
void quitOnTerminationSignals();

}  // namespace brindle::cli
