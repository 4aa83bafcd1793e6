#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/locale_format.h"
#include "platform/progress_sink.h"
#include "update/archive_unpacker.h"

class QNetworkAccessManager;

namespace brindle {

namespace update_text {
inline constexpr QLatin1StringView kChecking{"Asking the update server for the date of its copy."};
inline constexpr QLatin1StringView kUpToDate{"Your data file is up to date."};
inline constexpr QLatin1StringView kAskBefore{"An updated data file is avaliable at "};
inline constexpr QLatin1StringView kAskAfter{" do you want to download the update?"};
inline constexpr QLatin1StringView kStarting{"Starting download of update."};
// While the archive comes: %1 the bytes received, %2 the archive's size, %3 the speed.
inline constexpr QLatin1StringView kDownloading{"Downloading update: %1 of %2, %3/s"};
inline constexpr QLatin1StringView kDownloadingAtFirst{"Downloading update: %1 of %2"};
// The end of an update: %1 the date of the archive's copy on the server, in local time.
inline constexpr QLatin1StringView kUpdated{"The data file was updated to the copy of %1."};
inline constexpr QLatin1StringView kRetrieved{"Retrieved compressed data update!"};
inline constexpr QLatin1StringView kDecompressing{"Decompressing..."};
inline constexpr QLatin1StringView kStartupDecompressing{"Decompressing Compressed Data File."};
inline constexpr QLatin1StringView kFailed{": Could not get an update."};
inline constexpr QLatin1StringView kArchiveError{"Archive Error: "};
}  // namespace update_text

// The number shown before ": Could not get an update.", which the cause in words follows. An
// HTTP answer other than 200 shows its status (404, 500, ...); a network failure shows Qt's
// QNetworkReply::NetworkError number (1 the connection was refused, 2 the server closed it, 3 no
// such host, 4 no answer within 60 seconds, ...); the others are the update's own:
namespace update_failure {
inline constexpr int kTimedOut = 4;             // QNetworkReply::TimeoutError
inline constexpr int kBadServerDate = 1001;     // "Last-Modified:" missing or not a date
inline constexpr int kBadLength = 1002;         // "Content-Length:" missing or not a number
inline constexpr int kIncomplete = 1003;        // the body ended before its announced length
inline constexpr int kCannotWrite = 1004;       // the archive cannot be written in the data folder
inline constexpr int kUnpackNotStarted = 1005;  // the data folder cannot be made
inline constexpr int kBadServer = 1006;         // WebServer is not a host with an optional port
inline constexpr int kNoSpace = 1007;           // the archive would not fit into the free space
inline constexpr int kTooLong = 1008;           // the body goes on past its announced length
}  // namespace update_failure

// The settings the update reads. They are references into the program's state: the archive
// name and the data folder are copied when the update starts, but the unpacking reads
// ArchiveFile and LocalFolder again, as they are by then.
struct UpdateSettings {
    const QString& WebServer;    // a host, optionally with ":port"
    const QString& ArchiveFile;  // the archive's name on the server and in the data folder
    const QString& LocalFolder;  // the data folder, ending with "/"
};

// What the update needs from the program: message boxes, the yields, the progress window, a
// clock for the time-out and the update's stop request (Cancel in the progress window, or a
// quit). unpackLimits also gives the free space and the write calls of the download.
struct UpdateSeams {
    Dialogs& dialogs;
    EventYield& yield;
    ProgressSink& progress;
    Clock& clock;
    std::atomic<bool>& stopFlag;
    std::function<void(bool)> setWebUpdateEnabled = {};  // the WebUpdate button, when there is one
    UnpackLimits unpackLimits = {};
};

struct UpdateResult {
    // Refused: the archive came whole but could not be unpacked (see archiveErrors); the old
    // archive and the old listing stay.
    enum class Outcome { UpToDate, Declined, Updated, Refused, Cancelled, Failed };
    Outcome outcome = Outcome::Failed;
    int failure = 0;        // the number shown in the failure message
    QString cause;          // what failed, in words, shown after the number
    int archiveErrors = 0;  // error events of the unpacking
    QDateTime archiveDate;  // Updated: the server's date of the archive, in UTC
};

// The click on WebUpdate: asks the server for the archive's date, offers a newer copy, downloads
// it in chunks of at most 1024 bytes with a yield after each, then unpacks it into the data
// folder. The progress window is shown while the server is asked and while the archive comes and
// unpacks, and its Cancel (the stop request) is acted on within a fraction of a second, also
// while the server is silent. The download goes to a temporary file beside the archive, holds
// exactly the announced number of bytes (or fails), and replaces the archive only once it has
// unpacked whole: a refused archive, a failure or a cancel leave no temporary file and keep the
// old archive, so that the next click offers the update again. A cancel deletes the local
// archive too. Requests give up after 60 seconds without data.
UpdateResult runDataFileUpdate(const UpdateSettings& settings, UpdateSeams& seams,
                               QNetworkAccessManager& network);

// The progress text of a download that has received bytes of total in elapsed time: sizes in
// bytes, kB, MB or GB (powers of 1000, one decimal), and the mean speed once it means something.
QString downloadStatus(qint64 received, qint64 total, std::chrono::nanoseconds elapsed);

// The message that ends an update: its archive's date in the locale's general date format.
QString updatedMessage(const QDateTime& archiveDate, const Locale& locale);

// The time of a "Last-Modified:" value of the form "Sun, 06 Nov 1994 08:49:37 GMT", in UTC;
// nullopt for any other form.
std::optional<QDateTime> parseLastModified(QByteArrayView value);

// Whole minutes from the reference time to the server time, each first cut to its minute; the
// update is offered when this is greater than 1.
qint64 minutesNewer(const QDateTime& serverTime, const QDateTime& referenceTime);

// How the main window handles the unpacker's events, during an update and at start-up: an error
// becomes a message "Archive Error: " + its text, progress moves the bar and yields once, a yield
// event yields once.
class ArchiveEventHandler : public ArchiveEvents {
public:
    ArchiveEventHandler(Dialogs& dialogs, ProgressSink& progress, EventYield& yield)
        : dialogs_(dialogs), progress_(progress), yield_(yield) {}
    void error(int number, const QString& text) override;
    void progress(double percentDone) override;
    void yield() override;

private:
    Dialogs& dialogs_;
    ProgressSink& progress_;
    EventYield& yield_;
};

// Start-up's unpacking of the main listing file: the progress window without owner, its text
// "Decompressing Compressed Data File.", the bar at 0 of 100, the unpacking of every entry into
// folder, then the window closed. limits.stop (Cancel, or a quit) ends it early, with every file
// as it was.
UnpackResult unpackAtStartup(const QString& archivePath, const QString& folder, Dialogs& dialogs,
                             ProgressSink& progress, EventYield& yield,
                             const UnpackLimits& limits = {});

}  // namespace brindle
