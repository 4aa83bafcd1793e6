#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "find_command.h"
#include "index_command.h"
#include "peer_commands.h"
#include "prepare_command.h"
#include "update_command.h"

namespace {

using brindle::cli::Command;

// The subcommands, in the order the usage text lists them. A new command is one entry here and
// its function.
const Command kCommands[] = {
    {"find", "search the configured sources or given listing files for words",
     brindle::runFindCommand},
    {"index", "write the listing of a folder tree", brindle::runIndexCommand},
    {"prepare", "build the search indexes of listing files", brindle::runPrepareCommand},
    {"update", "fetch and unpack a newer main listing file from the update server",
     brindle::runUpdateCommand},
    {"serve", "answer peers asking for the lists of the local locations", brindle::runServeCommand},
    {"ask", "ask a peer for the lists it offers", brindle::runAskCommand},
};

std::string usageText() {
    std::string text = "Usage: brindle-cli COMMAND [OPTIONS]\n\nCommands:\n";
    for (const Command& c : kCommands) {
        std::string name = c.name;
        name.resize(std::max<std::size_t>(name.size() + 1, 8), ' ');
        text += "  " + name + c.summary + "\n          (brindle-cli " + c.name + " --help)\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        std::fputs(usageText().c_str(), stderr);
        return brindle::cli::kUsageError;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(usageText().c_str(), stdout);
        return brindle::cli::kSuccess;
    }
    for (const Command& c : kCommands)
        if (command == QLatin1String(c.name)) return c.run(args);
    std::fprintf(stderr, "brindle-cli: unknown command '%s'\n\n%s", qPrintable(command),
                 usageText().c_str());
    return brindle::cli::kUsageError;
}
