#include "index_command.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cstdio>

#include "command_line.h"
#include "indexing/index_folder.h"
#include "platform/atomic_file.h"
#include "platform/caption_sink.h"
#include "platform/code_page.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "platform/output_file.h"

namespace brindle {

namespace {

const char kIndexUsage[] =
    "Usage: brindle-cli index [--volume NAME] [--output FILE] FOLDER\n"
    "\n"
    "Writes the listing of the folder tree at FOLDER, exactly as the desktop program's\n"
    "refresh writes the listing of a local location: one block per folder, depth first,\n"
    "names in the file system's own order, in the listing code page with CR LF line ends.\n"
    "Hidden entries (names beginning with '.'), entries that are neither files nor folders,\n"
    "and symbolic links to folders are left out.\n"
    "\n"
    "Options:\n"
    "  --volume NAME  the volume name of every block (default: FOLDER's own name)\n"
    "  --output FILE  write the listing to FILE: first into FILE.tmp beside it, which then\n"
    "                 replaces FILE in one step, so that FILE is never half written\n"
    "                 (default: standard output)\n"
    "  --help         show this text\n"
    "\n"
    "Entries that could not be listed properly are named on stderr, one per line.\n"
    "\n"
    "Exit status: 0 when everything was listed, 1 when problems were met or the listing\n"
    "could not be written, 2 for a usage error.\n";

// Errors of no known kind are not asked about: the walk goes on without the failed step, and
// the message becomes a problem line.
class ReportingDialogs : public Dialogs {
public:
    explicit ReportingDialogs(QString& problems) : problems_(problems) {}
    void message(const QString& text) override { add(text); }
    bool question(const QString& text) override {
        add(text);
        return false;
    }
    Answer abortRetryIgnore(const QString& text) override {
        add(text);
        return Answer::Ignore;
    }

private:
    void add(QString text) {
        problems_ += text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + "\r\n";
    }
    QString& problems_;
};

class Silent : public EventYield, public CaptionSink {
public:
    void yieldToUi() override {}
    void setCaption(const QString&) override {}
};

void printError(const QString& text) {
    std::fprintf(stderr, "brindle-cli index: %s\n", qPrintable(text));
}

}  // namespace

int runIndexCommand(const QStringList& args) {
    cli::CommandParser parser("index", kIndexUsage);
    parser.addValueOption(QStringLiteral("volume"));
    parser.addValueOption(QStringLiteral("output"));
    if (const auto status = parser.parse(args)) return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) return parser.usageError("one FOLDER is needed");

    // A mistyped folder must not replace a good listing with an empty one.
    const QFileInfo info(positional[0]);
    if (!info.isDir()) {
        printError(QStringLiteral("%1 is not a folder").arg(positional[0]));
        return cli::kJobFailed;
    }
    QString folder = QDir::cleanPath(info.absoluteFilePath());
    const QString volume = parser.isSet(QStringLiteral("volume")) ? parser.value("volume")
                                                                  : QFileInfo(folder).fileName();
    const QString output = parser.value(QStringLiteral("output"));

    // To a file through its temporary one; to standard output as the lines come.
    OutputFile stdoutFile;
    AtomicFile outputFile;
    ByteSink* sink = &stdoutFile;
    if (output.isEmpty()) {
        stdoutFile.adopt(STDOUT_FILENO);
    } else if (const FsError e = outputFile.open(output)) {
        printError(QStringLiteral("cannot create %1: %2")
                       .arg(AtomicFile::temporaryPath(output), e.description()));
        return cli::kJobFailed;
    } else {
        sink = &outputFile;
    }

    QString problems;
    ReportingDialogs dialogs(problems);
    Silent silent;
    const std::atomic<bool> stop{false};
    const Locale locale = Locale::fromEnvironment();
    IndexContext ctx{FileSystem::posix(),     dialogs, silent, silent, stop, problems,
                     CodePage::defaultPage(), locale};
    IndexFolder(ctx, folder, QStringLiteral("*.*"), *sink, volume);

    const FsError written = output.isEmpty() ? stdoutFile.close() : outputFile.commit();
    for (const QString& line : problems.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        std::fprintf(stderr, "%s\n", qPrintable(line));
    if (written) {
        printError(QStringLiteral("cannot write %1: %2")
                       .arg(output.isEmpty() ? QStringLiteral("the listing") : output,
                            written.description()));
        return cli::kJobFailed;
    }
    return problems.isEmpty() ? cli::kSuccess : cli::kJobFailed;
}

}  // namespace brindle
