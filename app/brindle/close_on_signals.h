#pragma once

class QWidget;

namespace brindle {

// Makes SIGINT, SIGTERM and SIGHUP (a logout, `kill`, a service manager) close the main window
// as the user's quit does: the settings and tables are saved, every running operation stops and
// removes what it has half written. A signal handler may only do async-signal-safe work, so it
// writes one byte that the event loop reads.
void closeOnTerminationSignals(QWidget& mainWindow);

}  // namespace brindle
