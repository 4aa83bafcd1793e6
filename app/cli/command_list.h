#pragma once

#include <QString>
#include <string>

namespace brindle::cli {

// Every subcommand of brindle-cli, in the order the usage text lists them, with the line that
// the list shows. The commands that talk to the network (and unpack archives) run in a program
// of their own, so that a search does not load those libraries.
struct CommandSummary {
    const char* name;
    const char* summary;
    bool network = false;
};

std::string usageText();

// Whether name is one of the commands of the network program.
bool isNetworkCommand(const char* name);

// What both programs print for a command that is not theirs, with exit status 2.
int unknownCommand(const QString& name);

}  // namespace brindle::cli
