/*
 * Builds search indexes ahead of time, one listing file after another. The arguments either name
 * the listing files or leave them to be found through the settings, and both ways end in one list
 * of paths that the build loop works through. A missing file or a failed build is remembered in a
 * flag and the loop goes on, while a signal sets a shared stop flag that ends the command early.
 * The index folder must exist before the loop starts, and the exit status sums up what happened to
 * the whole list.
 */
#include "prepare_command.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>

#include "command_line.h"
#include "configured_state.h"
#include "core/app_state.h"
#include "core/search_run.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search_index/index_builder.h"
#include "search_index/index_location.h"
#include "termination_signals.h"

namespace brindle {

namespace {

const char kPrepareUsage[] =
    "Usage: brindle-cli prepare [OPTIONS] [LISTING_FILE...]\n"
    "\n"
    "Builds the search index of each LISTING_FILE or, with none, of every source that the\n"
    "desktop program searches (the listing files of the local locations, the main listing\n"
    "file and the offline lists, read from the settings as 'find' reads them), for cron\n"
    "after an update. An index lets 'find' and the desktop program read only the lines that\n"
    "can be hits; it is kept in $XDG_CACHE_HOME/Brindle/index/ (default ~/.cache), one file\n"
    "per listing file, named by a hash of its absolute path, and is used only while the\n"
    "listing file is the one it was built from, in either encoding (8-bit or UTF-8).\n"
    "\n"
    "Prints one line per listing file: what was built, its size and how long it took.\n"
    "Ctrl+C (SIGINT) or SIGTERM stops the build of the index at hand and leaves none.\n"
    "\n"
    "Options:\n"
    "  --listing FILE  read the settings as the program does when started with FILE on its\n"
    "                  command line\n"
    "  --threads N     threads that read each listing file (default: one per processor)\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 when every index was built (or not needed), 1 when a listing file was\n"
    "missing or an index could not be built or written, 2 for a usage error.\n";

}  // namespace

int runPrepareCommand(const QStringList& args) {
    cli::CommandParser parser("prepare", kPrepareUsage);
    const QString listingOption = QStringLiteral("listing");
    const QString threadsOption = QStringLiteral("threads");
    parser.addValueOption(listingOption);
    parser.addValueOption(threadsOption);
    if (const std::optional<int> status = parser.parse(args)) return *status;
    search_index::BuildOptions options;
    if (parser.isSet(threadsOption)) {
        bool ok = false;
        const int threads = parser.value(threadsOption).toInt(&ok);
        // toInt leaves ok false for text that is not a number or does not fit an int. Zero and
        // negative values are refused here because the conversion to unsigned below would turn -1
        // into a huge thread count.
        if (!ok || threads < 1) return parser.usageError("--threads needs a number of 1 or more");
        options.threads = unsigned(threads);
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(listingOption) && !positional.isEmpty())
        return parser.usageError("--listing cannot be combined with listing files");

    bool failed = false;
    QStringList listings = positional;
    if (listings.isEmpty()) {
        QString listing = parser.isSet(listingOption) ? parser.value(listingOption) : QString();
        if (parser.isSet(listingOption) && listing.isEmpty())
            return parser.usageError("--listing needs a file name");
        // A relative name is tied to the current folder. A name with a colon or two backslashes in
        // a row, such as C:\LIST.TXT, is passed on as typed, since joining it to the current
        // folder would spoil it.
        if (!listing.isEmpty() && !QDir::isAbsolutePath(listing) && !listing.contains(u':') &&
            !listing.contains(QStringLiteral("\\\\")))
            listing = QDir::current().absoluteFilePath(listing);
        AppState state;
        // A failure to read the settings does not end the command: the sources found in state are
        // still indexed, but the exit status will report the failure.
        failed = !readConfiguredState(state, listing, Locale::fromEnvironment(),
                                      /*createDataFolder=*/false);
        for (const SearchSource& source : searchSources(state)) listings.append(source.path);
    }

    const QString folder = search_index::defaultIndexFolder();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "brindle-cli prepare: could not make the folder %s\n",
                     folder.toLocal8Bit().constData());
        return cli::kJobFailed;
    }
    const CodePage& cp = CodePage::defaultPage();
    // Ctrl+C stops the build at its next poll, so that no half-written index is left behind.
    std::atomic<bool> stop{false};
    // The handler keeps the address of stop, so stop must be declared first and thus destroyed
    // last.
    const cli::TerminationSignals stopOnSignals(stop, cli::TerminationSignals::Then::StopAtPoll);
    for (const QString& path : listings) {
        // Catches a signal that arrived between two builds, which no build would poll for.
        if (stop.load()) return cli::kJobFailed;
        // The index name depends on the absolute path, while messages show the path as it was
        // given.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!QFileInfo(absolute).isFile()) {
            std::fprintf(stderr, "Listing file not found: %s\n", path.toLocal8Bit().constData());
            failed = true;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const search_index::BuildResult r = search_index::buildIndexFile(
            absolute, search_index::indexPathFor(folder, absolute), cp, &stop, options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        using Outcome = search_index::BuildResult::Outcome;
        if (r.outcome == Outcome::Built) {
            std::printf(
                "%s: %lld file lines, index of %lld bytes (%.1f%% of the listing) in "
                "%.2f s\n",
                path.toLocal8Bit().constData(), static_cast<long long>(r.fileLines),
                static_cast<long long>(r.indexBytes),
                r.listingBytes > 0 ? 100.0 * double(r.indexBytes) / double(r.listingBytes) : 0.0,
                seconds);
        } else if (r.outcome == Outcome::Stopped) {
            std::fprintf(stderr, "%s: stopped\n", path.toLocal8Bit().constData());
            return cli::kJobFailed;
        } else if (r.outcome == Outcome::NotIndexable) {
            // A listing that gets no index still works, so this is reported on stdout and leaves
            // the exit status alone.
            std::printf("%s: no index (read whole)\n", path.toLocal8Bit().constData());
        } else {
            // One failed index does not keep the remaining files from being built.
            std::fprintf(stderr, "%s\n", r.error.toLocal8Bit().constData());
            failed = true;
        }
    }
    return failed ? cli::kJobFailed : cli::kSuccess;
}

}  // namespace brindle
