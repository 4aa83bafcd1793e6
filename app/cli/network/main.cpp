#include <QCoreApplication>

#include "command_line.h"
#include "command_list.h"
#include "peer_commands.h"
#include "update_command.h"

// The commands of brindle-cli that use the network, run by brindle-cli in place of itself (with
// its arguments, brindle-cli first), so that its searches load neither Qt Network nor libzip.

namespace {

const brindle::cli::Command kCommands[] = {
    {"update", brindle::runUpdateCommand},
    {"serve", brindle::runServeCommand},
    {"ask", brindle::runAskCommand},
};

}  // namespace

int main(int argc, char** argv) {
    // Each of these runs an event loop (network replies, signals, timers).
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    for (const brindle::cli::Command& c : kCommands)
        if (command == QLatin1String(c.name)) return c.run(args);
    return brindle::cli::unknownCommand(command);
}
