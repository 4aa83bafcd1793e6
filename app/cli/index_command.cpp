#include "index_command.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cstdio>

#include "command_line.h"
#include "indexing/index_folder.h"
#include "listing/listing_format.h"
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
    "Usage: brindle-cli index [--volume NAME] [--output FILE] [--code-page] FOLDER\n"
    "\n"
    "Writes the listing of the folder tree at FOLDER, exactly as the desktop program's\n"
    "refresh writes the listing of a local location: one block per folder, depth first,\n"
    "names in the file system's own order, in UTF-8 (the byte order mark first) with CR LF\n"
    "line ends.\n"
    "Hidden entries (names beginning with '.'), entries that are neither files nor folders,\n"
    "and symbolic links to folders are left out.\n"
    "\n"
    "Options:\n"
    "  --volume NAME  the volume name of every block (default: FOLDER's own name)\n"
    "  --output FILE  write the listing to FILE: first into a temporary file beside it,\n"
    "                 which then replaces FILE in one step, so that FILE is never half\n"
    "                 written; a link is written through to its file, and a FILE that is\n"
    "                 no ordinary file (a folder, a FIFO, a device) is refused\n"
    "                 (default: standard output)\n"
    "  --code-page    write the 8-bit form of earlier versions and other tools instead, in the\n"
    "                 listing code page (Windows-1252): a name it cannot hold is written with\n"
    "                 \"?\" for what it cannot hold, without its size and date\n"
    "  --help         show this text\n"
    "\n"
    "Entries that could not be listed properly are named on stderr, one per line. When the\n"
    "listing cannot be written (a full disk), that is said once and the walk stops.\n"
    "\n"
    "Exit status: 0 when everything was listed, 1 when problems were met or the listing\n"
    "could not be written, 2 for a usage error.\n";

// Where the walk's lines go. The first write that fails ends the walk: the listing is lost
// then, and the error is the output's, not that of the entry the walk was at. What the walk
// adds afterwards is dropped.
class ListingOutput : public ByteSink {
public:
    ListingOutput(ByteSink& out, std::atomic<bool>& stop) : out_(out), stop_(stop) {}

    bool failed() const { return bool(error_); }

    FsError flush() override {
        if (!error_) {
            if (out_.pending().empty())
                out_.pending().swap(pending_);
            else
                out_.pending() += pending_;
            error_ = out_.flush();
        }
        pending_.clear();
        if (error_) stop_ = true;
        return error_;
    }

private:
    ByteSink& out_;
    std::atomic<bool>& stop_;
    FsError error_;
};

// Errors of no known kind are not asked about: the walk goes on without the failed step, and
// the message becomes a problem line. Once the output has failed, the walk is only left.
class ReportingDialogs : public Dialogs {
public:
    ReportingDialogs(QString& problems, const ListingOutput& output)
        : problems_(problems), output_(output) {}
    void message(const QString& text) override { add(text); }
    bool question(const QString& text) override {
        add(text);
        return false;
    }
    Answer abortRetryIgnore(const QString& text) override {
        if (output_.failed()) return Answer::Abort;
        add(text);
        return Answer::Ignore;
    }

private:
    void add(QString text) {
        problems_ += text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + "\r\n";
    }
    QString& problems_;
    const ListingOutput& output_;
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
    parser.addFlag(QStringLiteral("code-page"));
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
    ByteSink* destination = &stdoutFile;
    if (output.isEmpty()) {
        stdoutFile.adopt(STDOUT_FILENO);
    } else if (const FsError e = outputFile.open(output)) {
        printError(QStringLiteral("cannot write %1: %2").arg(output, e.description()));
        return cli::kJobFailed;
    } else {
        destination = &outputFile;
    }

    QString problems;
    std::atomic<bool> stop{false};
    ListingOutput sink(*destination, stop);
    ReportingDialogs dialogs(problems, sink);
    Silent silent;
    const Locale locale = Locale::fromEnvironment();
    const CodePage& page =
        parser.isSet(QStringLiteral("code-page")) ? CodePage::defaultPage() : CodePage::utf8();
    listing::appendFileStart(sink.pending(), page);
    IndexContext ctx{FileSystem::posix(), dialogs, silent, silent, stop, problems, page, locale};
    IndexFolder(ctx, folder, QStringLiteral("*.*"), sink, volume);

    FsError written = sink.flush();
    if (!written) written = output.isEmpty() ? stdoutFile.close() : outputFile.commit();
    for (const QString& line : problems.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        std::fprintf(stderr, "%s\n", qPrintable(line));
    if (written) {
        printError(
            QStringLiteral("cannot write %1: %2")
                .arg(output.isEmpty() ? QStringLiteral("the listing to standard output") : output,
                     written.description()));
        return cli::kJobFailed;
    }
    return problems.isEmpty() ? cli::kSuccess : cli::kJobFailed;
}

}  // namespace brindle
