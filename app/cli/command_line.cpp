#include "command_line.h"

#include <cstdio>

namespace brindle::cli {

namespace {

const QString kHelp = QStringLiteral("help");

}  // namespace

CommandParser::CommandParser(const char* name, const char* usage) : name_(name), usage_(usage) {
    // The usage texts are our own; Qt's generated help is not used.
    parser_.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), kHelp}));
}

void CommandParser::addValueOption(const QString& name) {
    parser_.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    valueOptions_.append(name);
}

void CommandParser::addFlag(const QString& name) { parser_.addOption(QCommandLineOption(name)); }

std::optional<int> CommandParser::parse(const QStringList& args) {
    // The parser takes the program's name first.
    const bool ok = parser_.parse(QStringList{QString::fromUtf8(name_)} + args);
    if (parser_.isSet(kHelp)) {
        std::fputs(usage_, stdout);
        return kSuccess;
    }
    if (ok) return std::nullopt;
    // Qt reports a missing value only for an option that ends the command line.
    const QString last = args.isEmpty() ? QString() : args.last();
    if (parser_.unknownOptionNames().isEmpty() && last.startsWith(QLatin1String("--")) &&
        valueOptions_.contains(last.mid(2))) {
        const QByteArray why = (last + QStringLiteral(" needs a value")).toUtf8();
        return usageError(why.constData());
    }
    return usageError("unknown option");
}

int CommandParser::usageError(const char* why) const {
    std::fprintf(stderr, "brindle-cli %s: %s\n\n%s", name_, why, usage_);
    return kUsageError;
}

}  // namespace brindle::cli
