#pragma once

#include <QStringList>

namespace brindle {

// brindle-cli serve [--port N]: answers peers with the configured local locations until SIGINT
// or SIGTERM. 0 after an interrupt, 1 when the port cannot be had, 2 for a usage error.
int runServeCommand(const QStringList& args);

// brindle-cli ask HOST[:PORT]: runs the dialogue with a serving peer and prints what it
// learnt. 0 when the dialogue completed, 1 when the peer could not be reached or went silent
// (or away) before it ended, 2 for a usage error.
int runAskCommand(const QStringList& args);

}  // namespace brindle
