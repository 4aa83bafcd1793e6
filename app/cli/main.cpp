#include <clocale>
#include <cstdio>

#include "command_line.h"
#include "command_list.h"
#include "find_command.h"
#include "index_command.h"
#include "network_program.h"
#include "prepare_command.h"

namespace {

// The commands of this program; the network program runs the others of the usage text.
const brindle::cli::Command kCommands[] = {
    {"find", brindle::runFindCommand},
    {"index", brindle::runIndexCommand},
    {"prepare", brindle::runPrepareCommand},
};

}  // namespace

int main(int argc, char** argv) {
    // Before anything is read or written, so that the network program starts as this one would.
    if (argc > 1 && brindle::cli::isNetworkCommand(argv[1]))
        return brindle::cli::execNetworkProgram(argv);
    // None of these commands runs an event loop, and a quick search would spend a good part of
    // its time starting an application object. What it would do for them: the user's locale for
    // the C library's texts, and the arguments decoded as the program's own are.
    std::setlocale(LC_ALL, "");
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    if (args.isEmpty()) {
        std::fputs(brindle::cli::usageText().c_str(), stderr);
        return brindle::cli::kUsageError;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(brindle::cli::usageText().c_str(), stdout);
        return brindle::cli::kSuccess;
    }
    for (const brindle::cli::Command& c : kCommands)
        if (command == QLatin1String(c.name)) return c.run(args);
    return brindle::cli::unknownCommand(command);
}
