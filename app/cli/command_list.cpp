/*
 * Keeps one table of subcommands and derives from it the usage text, the test for network commands
 * and the message for an unknown name, so that a new row reaches all three.
 */
#include "command_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "command_line.h"

namespace brindle::cli {

namespace {

const CommandSummary kCommands[] = {
    {"find", "search the configured sources or given listing files for words"},
    {"index", "write the listing of a folder tree"},
    {"prepare", "build the search indexes of listing files"},
    {"update", "fetch and unpack a newer main listing file from the update server", true},
    {"serve", "answer peers asking for the lists of the local locations", true},
    {"ask", "ask a peer for the lists it offers", true},
};

}  // namespace

std::string usageText() {
    std::string text = "Usage: brindle-cli COMMAND [OPTIONS]\n\nCommands:\n";
    for (const CommandSummary& c : kCommands) {
        std::string name = c.name;
        // Pads the name to eight columns but leaves at least one space before the summary: "ask"
        // gets five spaces, "prepare" gets one, and a longer name would push its summary to the
        // right.
        name.resize(std::max<std::size_t>(name.size() + 1, 8), ' ');
        text += "  " + name + c.summary + "\n          (brindle-cli " + c.name + " --help)\n";
    }
    return text;
}

bool isNetworkCommand(const char* name) {
    return std::any_of(std::begin(kCommands), std::end(kCommands), [name](const CommandSummary& c) {
        return c.network && std::strcmp(name, c.name) == 0;
    });
}

int unknownCommand(const QString& name) {
    std::fprintf(stderr, "brindle-cli: unknown command '%s'\n\n%s", qPrintable(name),
                 usageText().c_str());
    return kUsageError;
}

}  // namespace brindle::cli
