/*
 * Runs one update of the data file from a terminal or a cron job. It reads the settings, then
 * gives runDataFileUpdate terminal versions of what a window would supply: messages and questions,
 * a progress line and turns of the event loop, together with a clock and a stop flag. The flag is
 * state.UpdateStop, set by termination signals and also watched while a question waits for its
 * answer. The outcome that comes back is reduced to an exit status.
 */
#include "update_command.h"

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "configured_state.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/locale_format.h"
#include "platform/progress_sink.h"
#include "termination_signals.h"
#include "update/data_file_update.h"

namespace brindle {

namespace {

const char kUpdateUsage[] =
    "Usage: brindle-cli update [--yes]\n"
    "\n"
    "Does what the desktop program's Web Update button does, for cron jobs and terminals: asks\n"
    "the update server (the WebServer setting, a host with an optional :port) for the date of\n"
    "the archive named by ArchiveFile, and when the server's copy is at least two minutes\n"
    "newer than the archive in the data folder, downloads it there and unpacks it, so that\n"
    "the next search reads the new main listing file. The settings are read as the desktop\n"
    "program reads them at start-up. The download goes to a temporary file beside the\n"
    "archive, must hold exactly the length the server announced, and replaces the archive\n"
    "only once it has unpacked whole: a refused archive is not kept, so that the next update\n"
    "offers it again. Each unpacked file replaces its old copy only when every file is\n"
    "complete and its checksum holds.\n"
    "\n"
    "Options:\n"
    "  --yes   download a newer copy without asking (otherwise the question is asked on the\n"
    "          terminal, and no answer counts as no)\n"
    "  --help  show this text\n"
    "\n"
    "Messages go to stdout, a failure with its number and its cause; progress goes to stderr\n"
    "as a bar when stderr is a terminal.\n"
    "Ctrl+C (SIGINT) or SIGTERM stops the update at once, at any point, as the Cancel button\n"
    "does: the partial download and the files half unpacked are removed, and a download that\n"
    "was under way deletes the local archive too, so that the next update offers it again.\n"
    "\n"
    "Exit status: 0 when the data file is up to date, was updated, or the offer was declined;\n"
    "1 on a failure, a cancel or an archive error; 2 for a usage error.\n";

// Messages and questions as plain text on stdout. stop_ refers to the caller's flag, which has to
// outlive this object.
class TerminalDialogs : public Dialogs {
public:
    TerminalDialogs(bool yes, const std::atomic<bool>& stop) : yes_(yes), stop_(stop) {}
    void message(const QString& text) override {
        std::printf("%s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    // True only with --yes or when the line's first character is y or Y, so "yes" counts. An empty
    // line, the end of the input and a stop all count as no.
    bool question(const QString& text) override {
        if (yes_) return true;
        std::printf("%s [y/N] ", text.toLocal8Bit().constData());
        std::fflush(stdout);
        // The answer is waited for in slices, so that a signal stops the wait whenever it comes.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        for (;;) {
            if (stop_.load()) {
                std::printf("\n");
                return false;
            }
            // Waits at most 100 ms at a time. A timeout (0) and a wait broken by a signal (EINTR)
            // both go round to the test of stop_ again.
            const int ready = ::poll(&input, 1, 100);
            if (ready > 0 || (ready < 0 && errno != EINTR)) break;  // fgets tells which
        }
        // Only the first character decides, so it does not matter that a long line is cut at 63.
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) {
            std::printf("\n");
            // The hint is for runs without a terminal, where nobody can answer. At a terminal the
            // end of input is the user's own answer, and after a stop the reason is known.
            if (!::isatty(STDIN_FILENO) && !stop_.load())
                std::fputs("brindle-cli update: no answer; --yes downloads without asking\n",
                           stderr);
            return false;
        }
        if (!::isatty(STDIN_FILENO)) std::printf("\n");  // the answer was not echoed
        return line[0] == 'y' || line[0] == 'Y';
    }
    // Never answers Retry, so a run with nobody watching cannot repeat a failing step for ever.
    Answer abortRetryIgnore(const QString& text) override {
        message(text);
        return Answer::Abort;
    }

private:
    bool yes_;
    const std::atomic<bool>& stop_;
};

// The progress window as a line on stderr, drawn only when stderr is a terminal.
class TerminalProgress : public ProgressSink {
public:
    void show(bool) override {}
    void setStatus(const QString& text) override {
        status_ = text.toLocal8Bit().toStdString();
        draw();
    }
    void setRange(int minimum, int maximum) override {
        minimum_ = minimum;
        maximum_ = maximum;
        draw();
    }
    // Redraws only when the thousandth changes, as a download reports many small steps. In a range
    // of 0 to 1000000, the values 500 and 900 both give 0 and share one drawing; 1000 gives 1.
    void setValue(int value) override {
        value_ = value;
        if (permille() != drawnPermille_) draw();
    }
    // Ends the progress line so that later output starts on its own line. A second call writes
    // nothing unless something was drawn in between.
    void close() override {
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }

private:
    // Between 0 and 1000 even for a value outside the range; an empty range gives 0 instead of a
    // division by zero. The product is taken in 64 bits, because a distance above 2147483 times
    // 1000 no longer fits an int.
    int permille() const {
        if (maximum_ <= minimum_) return 0;
        return int(qint64(std::clamp(value_, minimum_, maximum_) - minimum_) * 1000 /
                   (maximum_ - minimum_));
    }
    void draw() {
        if (!tty_) return;
        if (maximum_ <= minimum_) {  // no measure yet: the text alone
            // The carriage return and the erase sequence clear the line first, so a shorter text
            // leaves no rest of a longer one.
            std::fprintf(stderr, "\r\033[K%s", status_.c_str());
            std::fflush(stderr);
            drawn_ = true;
            return;
        }
        constexpr int kWidth = 30;
        drawnPermille_ = permille();
        // Rounded down: 455 thousandths give 13 marks, 17 dots and 45%.
        const int filled = drawnPermille_ * kWidth / 1000;
        std::fprintf(stderr, "\r\033[K%s [%s%s] %3d%%", status_.c_str(),
                     std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                     drawnPermille_ / 10);
        std::fflush(stderr);
        drawn_ = true;
    }

    const bool tty_ = ::isatty(STDERR_FILENO) == 1;
    std::string status_;
    // -1 is no possible permille, so the first setValue draws even at 0.
    int minimum_ = 0, maximum_ = 100, value_ = 0, drawnPermille_ = -1;
    bool drawn_ = false;
};

// Processes pending events every few milliseconds of work: the download yields after each
// kilobyte, far more often than anything here needs a turn.
class SparseYield : public EventYield {
public:
    void yieldToUi() override {
        // The clock is invalid until its first start, so the first call processes events. It is
        // restarted after the processing, so the 20 ms run from the end of one turn to the next.
        if (since_.isValid() && since_.elapsed() < 20) return;
        QCoreApplication::processEvents();
        since_.start();
    }

private:
    QElapsedTimer since_;
};

}  // namespace

int runUpdateCommand(const QStringList& args) {
    cli::CommandParser parser("update", kUpdateUsage);
    parser.addFlag(QStringLiteral("yes"));
    if (const auto status = parser.parse(args)) return *status;
    if (!parser.positionalArguments().isEmpty()) return parser.usageError("no arguments expected");

    const Locale locale = Locale::fromEnvironment();
    AppState state;
    readConfiguredState(state, QString(), locale);
    // Both are needed, the host to ask and the name to ask for, so the command ends before any
    // network object is made.
    if (state.WebServer.isEmpty() || state.ArchiveFile.isEmpty()) {
        std::fputs(
            "brindle-cli update: no update server or no archive name is set (the WebServer "
            "and ArchiveFile settings)\n",
            stderr);
        return cli::kJobFailed;
    }

    TerminalDialogs dialogs(parser.isSet(QStringLiteral("yes")), state.UpdateStop);
    TerminalProgress progress;
    SparseYield yield;
    SteadyClock clock;
    QNetworkAccessManager network;
    UpdateSeams seams{dialogs, yield, progress, clock, state.UpdateStop};
    UpdateResult r;
    {
        // The block limits the signal handling to the update itself. A signal sets the flag and
        // the update returns with an outcome, which keeps the one path to the exit status below.
        const cli::TerminationSignals stopOnSignals(state.UpdateStop,
                                                    cli::TerminationSignals::Then::StopAtPoll);
        r = runDataFileUpdate(UpdateSettings{state.WebServer, state.ArchiveFile, state.LocalFolder},
                              seams, network);
    }

    using Outcome = UpdateResult::Outcome;
    // There is no default, so a compiler that warns of unhandled enum values points to an outcome
    // added later. Until it gets a case it counts as a failure.
    switch (r.outcome) {
        case Outcome::UpToDate:
        case Outcome::Declined:
            return cli::kSuccess;
        case Outcome::Updated:
            return cli::kSuccess;
        case Outcome::Refused:
        case Outcome::Cancelled:
        case Outcome::Failed:
            break;
    }
    return cli::kJobFailed;
}

}  // namespace brindle
