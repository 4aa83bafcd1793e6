#include "update/data_file_update.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <limits>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/file_rules.h"

namespace brindle {

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeOut = 60s;
constexpr int kChunk = 1024;
// What Qt may hold of a body that the download has not read yet; keeps memory flat in the
// archive's size.
constexpr qint64 kReadBuffer = 1 << 20;
// How long one wait for the network lasts before the time-out is looked at again.
constexpr int kWaitSliceMs = 100;

const QDateTime& noArchiveTime() {
    static const QDateTime t(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC);
    return t;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* r) const {
        r->abort();
        delete r;
    }
};

// One GET of the archive, read the way the update reads it: wait for the headers, then take
// the body in chunks, with a time-out of 60 seconds without news from the server.
class Fetch {
public:
    Fetch(QNetworkAccessManager& network, const QUrl& url, Clock& clock) : clock_(clock) {
        QNetworkRequest request(url);
        request.setTransferTimeout(int(std::chrono::milliseconds(kTimeOut).count()));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        reply_.reset(network.get(request));
        reply_->setReadBufferSize(kReadBuffer);
        lastNews_ = clock_.now();
    }

    // Waits for the headers, yielding while it waits. Returns the failure code, 0 when the
    // server answered 200.
    int awaitHeaders(EventYield& yield) {
        while (!hasHeaders() && !reply_->isFinished()) {
            yield.yieldToUi();
            if (hasHeaders() || reply_->isFinished()) break;
            if (timedOut()) return update_failure::kTimedOut;
            waitForNetwork();
        }
        // A body that breaks off after the headers is the chunk reader's concern.
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) return status.toInt() == 200 ? 0 : status.toInt();
        if (reply_->error() != QNetworkReply::NoError) return replyFailure();
        return QNetworkReply::ProtocolFailure;
    }

    QByteArray header(const char* name) const { return reply_->rawHeader(name); }

    // Reads the next piece of the body, at most kChunk bytes, into chunk; 0 at its end. Returns
    // -1 on a failure (see failure()).
    qint64 nextChunk(char* chunk) {
        while (reply_->bytesAvailable() == 0 && !reply_->isFinished()) {
            if (timedOut()) {
                failure_ = update_failure::kTimedOut;
                return -1;
            }
            waitForNetwork();
        }
        const qint64 n = reply_->read(chunk, kChunk);
        if (n > 0) lastNews_ = clock_.now();
        if (n == 0 && reply_->error() != QNetworkReply::NoError) {
            failure_ = replyFailure();
            return -1;
        }
        return std::max<qint64>(n, 0);
    }

    int failure() const { return failure_; }

private:
    bool hasHeaders() const {
        return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }

    bool timedOut() { return clock_.now() - lastNews_ >= kTimeOut; }

    int replyFailure() const {
        // Qt's own transfer time-out ends the request as cancelled; nothing else cancels it
        // while it is read.
        if (reply_->error() == QNetworkReply::OperationCanceledError)
            return update_failure::kTimedOut;
        return int(reply_->error());
    }

    // Lets the event loop deliver the network's news, for at most one slice. The user interface
    // runs meanwhile, as it does in a yield.
    void waitForNetwork() {
        QEventLoop loop;
        QNetworkReply* r = reply_.get();
        QObject::connect(r, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(r, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kWaitSliceMs, &loop, &QEventLoop::quit);
        loop.exec();
        if (r->bytesAvailable() > 0 || hasHeaders()) lastNews_ = clock_.now();
    }

    Clock& clock_;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply_;
    Clock::time_point lastNews_;
    int failure_ = 0;
};

std::optional<qint64> parseContentLength(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty()) return std::nullopt;
    qint64 n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (n > (std::numeric_limits<qint64>::max() - 9) / 10) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

class Update {
public:
    Update(const UpdateSettings& settings, UpdateSeams& seams, QNetworkAccessManager& network)
        : settings_(settings), seams_(seams), network_(network) {}

    UpdateResult operator()() {
        enableButton(false);
        run();
        enableButton(true);
        return result_;
    }

private:
    void enableButton(bool on) {
        if (seams_.setWebUpdateEnabled) seams_.setWebUpdateEnabled(on);
    }

    void run() {
        archiveName_ = settings_.ArchiveFile;
        folder_ = settings_.LocalFolder;
        archive_ = folder_ + archiveName_;
        QDateTime reference = noArchiveTime();

        if (settings_.WebServer.contains(u'/') || settings_.WebServer.contains(u'@') ||
            settings_.WebServer.contains(u'?') || settings_.WebServer.contains(u'#'))
            return fail(update_failure::kBadServer);
        url_.setScheme(QStringLiteral("http"));
        url_.setAuthority(settings_.WebServer);
        url_.setPath(u'/' + archiveName_);
        if (!url_.isValid() || url_.host().isEmpty()) return fail(update_failure::kBadServer);

        QDateTime serverTime;
        qint64 length = 0;
        {
            Fetch first(network_, url_, seams_.clock);
            if (const int f = first.awaitHeaders(seams_.yield)) return fail(f);
            const auto lastModified = parseLastModified(first.header("Last-Modified"));
            if (!lastModified) return fail(update_failure::kBadServerDate);
            serverTime = *lastModified;
            const auto contentLength = parseContentLength(first.header("Content-Length"));
            if (!contentLength) return fail(update_failure::kBadLength);
            length = *contentLength;
            // Leaving the scope cancels the request: its body is not read.
        }
        // The file's time is taken in UTC as the file system keeps it. Correcting a local time by
        // today's daylight bias would put an archive written in another season an hour off.
        if (isOrdinaryFile(archive_)) reference = QFileInfo(archive_).lastModified().toUTC();
        if (minutesNewer(serverTime, reference) <= 1) {
            seams_.dialogs.message(QString(update_text::kUpToDate));
            result_.outcome = UpdateResult::Outcome::UpToDate;
            return;
        }
        if (!seams_.dialogs.question(QString(update_text::kAskBefore) + url_.toString() +
                                     update_text::kAskAfter)) {
            result_.outcome = UpdateResult::Outcome::Declined;
            return;
        }
        download(length);
    }

    void download(qint64 length) {
        // The bar counts bytes; a body beyond the bar's range is counted in larger units.
        int shift = 0;
        while ((length >> shift) > std::numeric_limits<int>::max()) ++shift;
        ProgressSink& progress = seams_.progress;
        progress.show(true);
        progress.setRange(0, int(length >> shift));
        progress.setStatus(QString(update_text::kStarting));

        Fetch fetch(network_, url_, seams_.clock);
        if (const int f = fetch.awaitHeaders(seams_.yield)) return failDownload(f);
        const auto announced = parseContentLength(fetch.header("Content-Length"));

        AtomicFile file;
        QDir().mkpath(folder_);
        if (file.open(archive_)) return failDownload(update_failure::kCannotWrite);
        char chunk[kChunk];
        qint64 received = 0;
        for (;;) {
            const qint64 n = fetch.nextChunk(chunk);
            if (n < 0) {
                file.discard();
                return failDownload(announced && received < *announced ? update_failure::kIncomplete
                                                                       : fetch.failure());
            }
            file.pending().append(chunk, std::size_t(n));
            if (file.wantsFlush() && file.flush()) {
                file.discard();
                return failDownload(update_failure::kCannotWrite);
            }
            received += n;
            progress.setValue(int(std::min(received, length) >> shift));
            seams_.yield.yieldToUi();
            if (seams_.stopFlag.exchange(false)) {
                progress.close();
                file.discard();
                QFile::remove(archive_);
                result_.outcome = UpdateResult::Outcome::Cancelled;
                return;
            }
            if (n == 0) break;
        }
        if (announced && received != *announced) {
            file.discard();
            return failDownload(update_failure::kIncomplete);
        }
        if (file.commit()) return failDownload(update_failure::kCannotWrite);

        // The data folder and the archive's name are read again: both may have been changed in
        // the options dialog during the download.
        const QString folder = settings_.LocalFolder;
        const QString archiveFile = settings_.ArchiveFile;
        if (isOrdinaryFile(folder + archiveFile) && !archiveFile.isEmpty()) {
            progress.setStatus(QString(update_text::kRetrieved));
            progress.setValue(0);
            progress.setRange(0, 100);
            progress.setStatus(QString(update_text::kDecompressing));
            ArchiveEventHandler events(seams_.dialogs, progress, seams_.yield);
            const UnpackResult unpacked = unpackArchive(
                folder + archiveFile, folder, QStringLiteral("*.*"), events, seams_.unpackLimits);
            result_.archiveErrors = unpacked.errors;
            if (!unpacked.started) return failDownload(update_failure::kUnpackNotStarted);
        }
        progress.close();
        result_.outcome = UpdateResult::Outcome::Updated;
    }

    void failDownload(int failure) {
        seams_.progress.close();
        fail(failure);
    }

    void fail(int failure) {
        result_.outcome = UpdateResult::Outcome::Failed;
        result_.failure = failure;
        seams_.dialogs.warning(QString::number(failure) + update_text::kFailed);
    }

    const UpdateSettings& settings_;
    UpdateSeams& seams_;
    QNetworkAccessManager& network_;
    QString archiveName_, folder_, archive_;
    QUrl url_;
    UpdateResult result_;
};

int twoDigits(QByteArrayView s, qsizetype at) {
    if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
        return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<QDateTime> parseLastModified(QByteArrayView value) {
    // Weekday, comma and space are cut from the front and " GMT" from the end; what remains
    // is day, month abbreviation, year and time: "06 Nov 1994 08:49:37".
    if (value.size() < 9 || !isAsciiLetter(value[0]) || !isAsciiLetter(value[1]) ||
        !isAsciiLetter(value[2]) || value[3] != ',' || value[4] != ' ' || !value.endsWith(" GMT"))
        return std::nullopt;
    const QByteArrayView s = value.sliced(5, value.size() - 9);
    qsizetype i = 0;
    int day = 0, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 2) {
        day = day * 10 + (s[i++] - '0');
        ++digits;
    }
    if (digits == 0 || i + 5 > s.size() || s[i] != ' ' || s[i + 4] != ' ') return std::nullopt;
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 0;
    for (int m = 0; m < 12 && month == 0; ++m)
        if (s.sliced(i + 1, 3) == QByteArrayView(kMonths + 3 * m, 3)) month = m + 1;
    if (month == 0) return std::nullopt;
    i += 5;
    const int century = twoDigits(s, i), years = twoDigits(s, i + 2);
    if (century < 0 || years < 0 || i + 4 >= s.size() || s[i + 4] != ' ') return std::nullopt;
    i += 5;
    const int hour = twoDigits(s, i), minute = twoDigits(s, i + 3), second = twoDigits(s, i + 6);
    if (i + 8 != s.size() || s[i + 2] != ':' || s[i + 5] != ':' || hour < 0 || minute < 0 ||
        second < 0)
        return std::nullopt;
    const QDate date(century * 100 + years, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

qint64 minutesNewer(const QDateTime& serverTime, const QDateTime& referenceTime) {
    auto minute = [](const QDateTime& t) {
        const qint64 secs = t.toSecsSinceEpoch();
        return secs >= 0 ? secs / 60 : -((-secs + 59) / 60);
    };
    return minute(serverTime) - minute(referenceTime);
}

UpdateResult runDataFileUpdate(const UpdateSettings& settings, UpdateSeams& seams,
                               QNetworkAccessManager& network) {
    return Update(settings, seams, network)();
}

void ArchiveEventHandler::error(int, const QString& text) {
    dialogs_.warning(QString(update_text::kArchiveError) + text);
}

void ArchiveEventHandler::progress(double percentDone) {
    progress_.setValue(int(percentDone));
    yield_.yieldToUi();
}

void ArchiveEventHandler::yield() { yield_.yieldToUi(); }

UnpackResult unpackAtStartup(const QString& archivePath, const QString& folder, Dialogs& dialogs,
                             ProgressSink& progress, EventYield& yield,
                             const UnpackLimits& limits) {
    progress.show(false);
    progress.setStatus(QString(update_text::kStartupDecompressing));
    progress.setRange(0, 100);
    progress.setValue(0);
    ArchiveEventHandler events(dialogs, progress, yield);
    const UnpackResult result =
        unpackArchive(archivePath, folder, QStringLiteral("*.*"), events, limits);
    progress.close();
    return result;
}

}  // namespace brindle
