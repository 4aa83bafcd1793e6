/*
 * Brings a local zip archive and the files unpacked from it up to date with the copy on a web
 * server. One request asks for the server's date and length and is dropped unread; after a yes to
 * the question, a second one fetches the body into a temporary file. That file is unpacked first
 * and renamed over the local archive last, so the archive's own time tells the next run what has
 * been installed. One stop flag is polled through all stages, and the helpers at the end format
 * sizes, parse dates and pass on unpacking events.
 */
#include "update/data_file_update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QStorageInfo>
#include <QUrl>
#include <chrono>
#include <limits>

#include "platform/atomic_file.h"
#include "platform/file_rules.h"
#include "update/archive_fetch.h"

namespace brindle {

namespace {

using namespace std::chrono_literals;

// The download's text changes at most this often, so that it can be read; before the first
// interval has passed it shows no speed, which would mean nothing yet.
constexpr auto kStatusInterval = 250ms;

// A size for people: bytes below 1000, then kB, MB and GB with one decimal.
QString shownSize(double bytes) {
    // The limits are those at which rounding would reach 1000: 999.5 bytes becomes "1.0 kB" rather
    // than "1000 bytes", and 999960 bytes are 999.96 kB, which would print as "1000.0 kB" and so
    // become "1.0 MB". GB is the last unit, so larger values keep growing there.
    if (bytes < 999.5) return QStringLiteral("%1 bytes").arg(qint64(bytes + 0.5));
    const char* const units[] = {"kB", "MB", "GB"};
    double value = bytes / 1000;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    return QString::number(value, 'f', 1) + u' ' + QLatin1StringView(units[unit]);
}

// The reference time when no local archive exists: a server copy later than this by more than a
// minute is offered.
const QDateTime& noArchiveTime() {
    static const QDateTime t(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC);
    return t;
}

// One run of the update. Each step that ends the run goes through cancel or fail or sets the
// outcome itself and returns, so result_ is complete when run comes back. The object holds
// references, so settings and seams must outlive the call, and changes to the settings made during
// the yields are visible here.
class Update {
public:
    Update(const UpdateSettings& settings, UpdateSeams& seams, QNetworkAccessManager& network)
        : settings_(settings), seams_(seams), network_(network) {}

    UpdateResult operator()() {
        // The button stays off for the whole run, since the yields let the user interface work and
        // a second click could otherwise start an update inside this one. The early returns are
        // all inside run, so the button comes back on after each of them.
        enableButton(false);
        run();
        enableButton(true);
        return result_;
    }

private:
    void enableButton(bool on) {
        if (seams_.setWebUpdateEnabled) seams_.setWebUpdateEnabled(on);
    }

    WriteCalls& writeCalls() const {
        return seams_.unpackLimits.writeCalls ? *seams_.unpackLimits.writeCalls
                                              : WriteCalls::system();
    }
    // A negative figure means that the free space is not known, as QStorageInfo gives -1 for a
    // folder it cannot find; download then skips its space checks.
    qint64 freeSpace() const {
        const auto& free = seams_.unpackLimits.freeSpace;
        return free ? free(folder_) : QStorageInfo(folder_).bytesAvailable();
    }

    void run() {
        archiveName_ = settings_.ArchiveFile;
        folder_ = settings_.LocalFolder;
        // Plain joining, which relies on LocalFolder ending with a slash. The path stays fixed for
        // the whole run, even if the settings change meanwhile.
        archive_ = folder_ + archiveName_;
        QDateTime reference = noArchiveTime();

        const UpdateFailure badServer{
            update_failure::kBadServer,
            QStringLiteral("The update server \"%1\" is not a host name with "
                           "an optional port.")
                .arg(settings_.WebServer)};
        // These characters would end the host part of the address or, for the at sign, put a user
        // name before it, so a piece of the setting would land elsewhere in the URL.
        if (settings_.WebServer.contains(u'/') || settings_.WebServer.contains(u'@') ||
            settings_.WebServer.contains(u'?') || settings_.WebServer.contains(u'#'))
            return fail(badServer);
        url_.setScheme(QStringLiteral("http"));
        url_.setAuthority(settings_.WebServer);
        url_.setPath(u'/' + archiveName_);
        // An empty setting passes the character test above and is caught here by its empty host.
        if (!url_.isValid() || url_.host().isEmpty()) return fail(badServer);

        // The window is up from the first request on, so that a silent server can be left with
        // Cancel.
        ProgressSink& progress = seams_.progress;
        progress.show(true);
        // An empty range, as no length is known before the server answers.
        progress.setRange(0, 0);
        progress.setStatus(QString(update_text::kChecking));
        QDateTime serverTime;
        qint64 length = 0;
        {
            ArchiveFetch first(network_, url_, seams_);
            const ArchiveFetch::Wait answered = first.awaitHeaders();
            // Nothing has been downloaded yet, so the local archive is kept.
            if (answered == ArchiveFetch::Wait::Stopped) return cancel(false);
            // Closed before a message or question can appear. The fail calls below close it once
            // more, so close must bear being repeated.
            progress.close();
            if (answered == ArchiveFetch::Wait::Failed) return fail(first.failure());
            const QByteArray lastModifiedText = first.header("Last-Modified");
            const auto lastModified = parseLastModified(lastModifiedText);
            if (!lastModified)
                return fail(
                    {update_failure::kBadServerDate,
                     lastModifiedText.isEmpty()
                         ? QStringLiteral("The server sent no Last-Modified header.")
                         : QStringLiteral("The server's Last-Modified header is not a date: %1.")
                               .arg(shownHeaderValue(lastModifiedText))});
            serverTime = *lastModified;
            serverTime_ = serverTime;
            const auto contentLength = first.contentLength();
            if (!contentLength)
                return fail(
                    {update_failure::kBadLength,
                     first.header("Content-Length").isEmpty()
                         ? QStringLiteral("The server sent no Content-Length header.")
                         : QStringLiteral("The server's Content-Length header is not a length: "
                                          "%1.")
                               .arg(shownHeaderValue(first.header("Content-Length")))});
            length = *contentLength;
            // Leaving the scope cancels the request: its body is not read.
        }
        // The file's time is taken in UTC as the file system keeps it. Correcting a local time by
        // today's daylight bias would put an archive written in another season an hour off.
        if (isOrdinaryFile(archive_)) reference = QFileInfo(archive_).lastModified().toUTC();
        // Both times are cut to the minute and a difference of one still counts as equal: 10:01:59
        // against 10:00:00 gives 1 and is up to date, 10:02:00 against 10:00:59 gives 2 and is
        // offered.
        if (minutesNewer(serverTime, reference) <= 1) {
            seams_.dialogs.message(QString(update_text::kUpToDate));
            result_.outcome = UpdateResult::Outcome::UpToDate;
            return;
        }
        const bool yes = seams_.dialogs.question(QString(update_text::kAskBefore) +
                                                 url_.toString() + update_text::kAskAfter);
        // A quit or a signal that came while the question waited for its answer.
        if (seams_.stopFlag.load()) return cancel(false);
        if (!yes) {
            result_.outcome = UpdateResult::Outcome::Declined;
            return;
        }
        download(length);
    }

    UpdateFailure noSpace(qint64 needed, qint64 free) const {
        return {update_failure::kNoSpace,
                QStringLiteral("There is not enough free space in %1: the archive needs %2 "
                               "bytes, %3 are free.")
                    .arg(folder_)
                    .arg(needed)
                    .arg(free)};
    }
    UpdateFailure cannotWrite(const FsError& e) const {
        return {update_failure::kCannotWrite,
                QStringLiteral("%1 cannot be written: %2.").arg(archive_, e.description())};
    }

    // Fetches the body, with length being what the first request announced. The bar is scaled by
    // length, while the body is checked against the second answer's own length, as the server's
    // copy may have changed while the question was open. Invariant of the loop: received never
    // exceeds expected.
    void download(qint64 length) {
        // The bar counts bytes; a body beyond the bar's range is counted in larger units.
        int shift = 0;
        while ((length >> shift) > std::numeric_limits<int>::max()) ++shift;
        ProgressSink& progress = seams_.progress;
        progress.show(true);
        progress.setRange(0, int(length >> shift));
        progress.setStatus(QString(update_text::kStarting));

        // The folder must exist before its free space is asked for, as the system has no figure
        // for a missing one.
        QDir().mkpath(folder_);
        const qint64 free = freeSpace();
        if (free >= 0 && length > free) return fail(noSpace(length, free));
        ArchiveFetch fetch(network_, url_, seams_);
        const ArchiveFetch::Wait answered = fetch.awaitHeaders();
        if (answered == ArchiveFetch::Wait::Stopped) return cancel(true);
        if (answered == ArchiveFetch::Wait::Failed) return fail(fetch.failure());
        // The body is held to the length the server announced, so that neither an endless body
        // nor one that breaks off ever counts as the archive.
        const qint64 expected = fetch.contentLength().value_or(length);
        // Checked again because the second answer may announce more than the first did.
        if (free >= 0 && expected > free) return fail(noSpace(expected, free));

        // From here on the bytes go to a temporary file, and archive_ itself stays untouched until
        // unpack commits.
        AtomicFile file(writeCalls());
        if (const FsError e = file.open(archive_)) return fail(cannotWrite(e));
        char chunk[ArchiveFetch::kChunk];
        qint64 received = 0;
        // The shown speed is the wall clock's: the seam's clock measures the time-out alone.
        SteadyClock wallClock;
        const Clock::time_point started = wallClock.now();
        std::optional<Clock::time_point> statusShown;
        for (;;) {
            qint64 n = 0;
            const ArchiveFetch::Wait got = fetch.nextChunk(chunk, n);
            if (got == ArchiveFetch::Wait::Stopped) return cancel(true);
            if (got == ArchiveFetch::Wait::Failed) {
                // A connection lost midway is reported as an incomplete download with both byte
                // counts, which says more than the network's number. A time-out keeps its own
                // number, and so does a failure after the last expected byte.
                if (received < expected && fetch.failure().code != update_failure::kTimedOut)
                    return fail(incomplete(received, expected));
                return fail(fetch.failure());
            }
            // Tested before the chunk is stored. With 3000 bytes expected and 2048 received, 952
            // may still come, so a chunk of 1024 fails.
            if (n > expected - received)
                return fail({update_failure::kTooLong,
                             QStringLiteral("The server sent more than the %1 bytes it announced.")
                                 .arg(expected)});
            file.pending().append(chunk, std::size_t(n));
            if (file.wantsFlush())
                if (const FsError e = file.flush()) return fail(cannotWrite(e));
            received += n;
            // Held to length because expected may be larger: if the first answer said 1000 and the
            // second 1200, the bar stops at its end of 1000.
            progress.setValue(int(std::min(received, length) >> shift));
            const Clock::time_point now = wallClock.now();
            // The first chunk shows a text at once, since statusShown is still empty; later ones
            // wait for the interval.
            if (n > 0 && (!statusShown || now - *statusShown >= kStatusInterval)) {
                progress.setStatus(downloadStatus(received, expected, now - started));
                statusShown = now;
            }
            seams_.yield.yieldToUi();
            // Polled right after the yield, in which Cancel may have set the flag. The pass with n
            // at 0 comes through here too, so a stop during the last yield still counts.
            if (seams_.stopFlag.load()) return cancel(true);
            if (n == 0) break;
        }
        if (received != expected) return fail(incomplete(received, expected));
        // Must come before unpack, which reads the temporary file by its path and needs the
        // buffered bytes in it.
        if (const FsError e = file.prepare()) return fail(cannotWrite(e));
        unpack(file);
    }

    static UpdateFailure incomplete(qint64 received, qint64 expected) {
        return {
            update_failure::kIncomplete,
            QStringLiteral("The download ended after %1 of %2 bytes.").arg(received).arg(expected)};
    }

    // The archive is whole in its temporary file. It becomes the local archive, the version the
    // next update compares with, only once it has unpacked whole.
    void unpack(AtomicFile& file) {
        // The data folder and the archive's name are read again: both may have been changed in
        // the options dialog during the download.
        const QString folder = settings_.LocalFolder;
        // Only whether this name is empty matters. The commit below still goes to archive_, the
        // path made at the start.
        const QString archiveFile = settings_.ArchiveFile;
        // No name: the update's archive was taken away meanwhile, and nothing is unpacked.
        if (archiveFile.isEmpty()) return cancel(false);
        ProgressSink& progress = seams_.progress;
        progress.setStatus(QString(update_text::kRetrieved));
        // Set back before the range shrinks, so that the old byte count does not stand against a
        // range of 100.
        progress.setValue(0);
        progress.setRange(0, 100);
        progress.setStatus(QString(update_text::kDecompressing));
        ArchiveEventHandler events(seams_.dialogs, progress, seams_.yield);
        // A copy, so that pointing stop at the update's flag leaves the caller's limits as they
        // were.
        UnpackLimits limits = seams_.unpackLimits;
        limits.stop = &seams_.stopFlag;
        const UnpackResult unpacked = unpackArchive(file.temporaryPath(), folder, events, limits);
        result_.archiveErrors = unpacked.errors;
        // Judged first, so a stopped unpacking counts as a cancel even if it raised errors.
        if (unpacked.stopped) return cancel(true);
        if (!unpacked.started)
            return fail({update_failure::kUnpackNotStarted,
                         QStringLiteral("The data folder %1 cannot be made.").arg(folder)});
        // The event handler has already shown a message for each error, so fail is not called.
        // Returning without a commit keeps the old archive.
        if (unpacked.errors > 0) {
            progress.close();
            result_.outcome = UpdateResult::Outcome::Refused;
            return;
        }
        // The data files are already replaced here. If the commit fails, the old archive and its
        // time remain, and the next click offers the same update again.
        if (const FsError e = file.commit()) return fail(cannotWrite(e));
        progress.close();
        result_.outcome = UpdateResult::Outcome::Updated;
        result_.archiveDate = serverTime_;
    }

    // Cancel in the progress window, or a quit: no message. A cancelled download deletes the
    // local archive too, so that the next click offers the update anew.
    void cancel(bool downloading) {
        // The flag belongs to the caller and outlasts this run; left set, it would cancel the next
        // update at its first poll.
        seams_.stopFlag = false;
        seams_.progress.close();
        if (downloading) QFile::remove(archive_);
        result_.outcome = UpdateResult::Outcome::Cancelled;
    }

    // Records the outcome and shows one message, for example "1003: Could not get an update. The
    // download ended after 2048 of 3000 bytes." The window is closed first so that it does not
    // stand beside the message.
    void fail(const UpdateFailure& failure) {
        seams_.progress.close();
        result_.outcome = UpdateResult::Outcome::Failed;
        result_.failure = failure.code;
        result_.cause = failure.cause;
        seams_.dialogs.warning(QString::number(failure.code) + update_text::kFailed +
                               (failure.cause.isEmpty() ? QString() : u' ' + failure.cause));
    }

    const UpdateSettings& settings_;
    UpdateSeams& seams_;
    QNetworkAccessManager& network_;
    QString archiveName_, folder_, archive_;
    QDateTime serverTime_;
    QUrl url_;
    UpdateResult result_;
};

// Gives -1 for a non-digit and also past the end of s, so callers may pass a position beyond the
// text and test the result afterwards.
int twoDigits(QByteArrayView s, qsizetype at) {
    if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
        return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

QString downloadStatus(qint64 received, qint64 total, std::chrono::nanoseconds elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Also keeps the division below away from zero: seconds is at least 0.25 there. The speed is
    // the mean since the start, so 1500000 of 3000000 bytes after 2 seconds reads "1.5 MB of 3.0
    // MB, 750.0 kB/s".
    if (elapsed < kStatusInterval)
        return QString(update_text::kDownloadingAtFirst).arg(shownSize(received), shownSize(total));
    return QString(update_text::kDownloading)
        .arg(shownSize(received), shownSize(total), shownSize(received / seconds));
}

QString updatedMessage(const QDateTime& archiveDate, const Locale& locale) {
    return QString(update_text::kUpdated)
        .arg(locale.generalDate(DateTime::fromQDateTime(archiveDate.toLocalTime())));
}

std::optional<QDateTime> parseLastModified(QByteArrayView value) {
    // Weekday, comma and space are cut from the front and " GMT" from the end; what remains
    // is day, month abbreviation, year and time: "06 Nov 1994 08:49:37".
    if (value.size() < 9 || !isAsciiLetter(value[0]) || !isAsciiLetter(value[1]) ||
        !isAsciiLetter(value[2]) || value[3] != ',' || value[4] != ' ' || !value.endsWith(" GMT"))
        return std::nullopt;
    // Five characters go from the front and four from the end. The minimum of 9 above keeps this
    // length from being negative, as for "Sun, GMT", where one space would serve both ends. The
    // weekday is not compared with the date.
    const QByteArrayView s = value.sliced(5, value.size() - 9);
    qsizetype i = 0;
    int day = 0, digits = 0;
    // One or two digits are taken; a third is left in place and fails the test for a space below.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 2) {
        day = day * 10 + (s[i++] - '0');
        ++digits;
    }
    if (digits == 0 || i + 5 > s.size() || s[i] != ' ' || s[i + 4] != ' ') return std::nullopt;
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 0;
    // The comparison is case-sensitive. "Nov" matches at m = 10 and gives 11; 0 stays for no
    // match.
    for (int m = 0; m < 12 && month == 0; ++m)
        if (s.sliced(i + 1, 3) == QByteArrayView(kMonths + 3 * m, 3)) month = m + 1;
    if (month == 0) return std::nullopt;
    i += 5;
    const int century = twoDigits(s, i), years = twoDigits(s, i + 2);
    if (century < 0 || years < 0 || i + 4 >= s.size() || s[i + 4] != ' ') return std::nullopt;
    i += 5;
    // For a two-digit day i is now 12, and 12 + 8 must be the whole length of 20. That test comes
    // first below, so the colons are read inside the text.
    const int hour = twoDigits(s, i), minute = twoDigits(s, i + 3), second = twoDigits(s, i + 6);
    if (i + 8 != s.size() || s[i + 2] != ':' || s[i + 5] != ':' || hour < 0 || minute < 0 ||
        second < 0)
        return std::nullopt;
    // The digits alone allow 31 Feb or 24:00:00; the validity tests below refuse them, and a
    // second of 60 as well.
    const QDate date(century * 100 + years, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

qint64 minutesNewer(const QDateTime& serverTime, const QDateTime& referenceTime) {
    auto minute = [](const QDateTime& t) {
        const qint64 secs = t.toSecsSinceEpoch();
        // Rounds down for times before 1970 too: -1 gives -1 and -61 gives -2. Plain division
        // rounds towards zero and would make one minute of everything from -59 to 59.
        return secs >= 0 ? secs / 60 : -((-secs + 59) / 60);
    };
    return minute(serverTime) - minute(referenceTime);
}

UpdateResult runDataFileUpdate(const UpdateSettings& settings, UpdateSeams& seams,
                               QNetworkAccessManager& network) {
    return Update(settings, seams, network)();
}

// The number is not used, since the text already begins with its description.
void ArchiveEventHandler::error(int, const QString& text) {
    dialogs_.warning(QString(update_text::kArchiveError) + text);
}

// The fraction is cut off, so 99.9 shows as 99. The yield gives Cancel a chance to be handled
// during the unpacking.
void ArchiveEventHandler::progress(double percentDone) {
    progress_.setValue(int(percentDone));
    yield_.yieldToUi();
}

void ArchiveEventHandler::yield() { yield_.yieldToUi(); }

// Uses the same handler as the update, but passes limits on unchanged, so a stop works only if the
// caller has set limits.stop. The window closes whatever the result, which the caller must judge.
UnpackResult unpackAtStartup(const QString& archivePath, const QString& folder, Dialogs& dialogs,
                             ProgressSink& progress, EventYield& yield,
                             const UnpackLimits& limits) {
    progress.show(false);
    progress.setStatus(QString(update_text::kStartupDecompressing));
    progress.setRange(0, 100);
    progress.setValue(0);
    ArchiveEventHandler events(dialogs, progress, yield);
    const UnpackResult result = unpackArchive(archivePath, folder, events, limits);
    progress.close();
    return result;
}

}  // namespace brindle
