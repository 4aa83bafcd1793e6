#include <QCoreApplication>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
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
     brindle::runUpdateCommand, true},
    {"serve", "answer peers asking for the lists of the local locations", brindle::runServeCommand,
     true},
    {"ask", "ask a peer for the lists it offers", brindle::runAskCommand, true},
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

// A quick search spends a good part of its time in the start of the application object: only
// the commands with an event loop make one.
bool needsApplication(const char* name) {
    for (const Command& c : kCommands)
        if (std::strcmp(name, c.name) == 0) return c.eventLoop;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> app;
    QStringList args;
    if (argc > 1 && !needsApplication(argv[1])) {
        // What the application object would do for these commands: the user's locale for the
        // C library's texts, and the arguments decoded as the program's own are.
        std::setlocale(LC_ALL, "");
        for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
        args = app->arguments();
        args.removeFirst();
    }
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
