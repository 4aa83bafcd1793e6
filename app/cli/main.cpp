#include <QCoreApplication>
#include <cstdio>

#include "find_command.h"

namespace {

const char kUsage[] =
    "Usage: brindle-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  find    search the configured sources or given listing files for words\n"
    "          (brindle-cli find --help)\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QLatin1String("find")) return brindle::runFindCommand(args);
    std::fprintf(stderr, "brindle-cli: unknown command '%s'\n\n%s", qPrintable(command), kUsage);
    return 2;
}
