#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace brindle::cli {

// The exit statuses of every subcommand.
enum ExitStatus : int {
    kSuccess = 0,     // the job was done
    kJobFailed = 1,   // the job ran into a failure it reported
    kUsageError = 2,  // the command line was wrong; nothing was done
};

// One subcommand of brindle-cli: its name and the function that runs it with the arguments after
// its name and returns its exit status.
struct Command {
    const char* name;
    int (*run)(const QStringList& args);
};

// The options of one subcommand, read with QCommandLineParser. --help and -h print the command's
// own usage text; errors print "brindle-cli NAME: why", a blank line and that text on stderr.
class CommandParser {
public:
    CommandParser(const char* name, const char* usage);

    // An option that takes a value: --NAME VALUE or --NAME=VALUE; the last one given counts.
    void addValueOption(const QString& name);
    // An option without a value: --NAME.
    void addFlag(const QString& name);

    // Reads args (those after the command's name). Returns the exit status when the command ends
    // here (after its help, or a usage error); nothing when it is to run.
    std::optional<int> parse(const QStringList& args);

    bool isSet(const QString& name) const { return parser_.isSet(name); }
    QString value(const QString& name) const { return parser_.value(name); }
    QStringList positionalArguments() const { return parser_.positionalArguments(); }

    int usageError(const char* why) const;

private:
    const char* name_;
    const char* usage_;
    QCommandLineParser parser_;
    QStringList valueOptions_;
};

}  // namespace brindle::cli
