#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "update/data_file_update.h"

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace brindle {

// Why the update failed: the number shown before ": Could not get an update." and
// the cause in words after it.
struct UpdateFailure {
    int code = 0;
    QString cause;
};

// A header value from the server as it may be shown in a message: printable, and short.
QString shownHeaderValue(const QByteArray& value);

// One GET of the archive, read the way the update reads it: wait for the headers, then take
// the body in chunks, with a time-out of 60 seconds without news from the server. Every wait
// yields to the user interface and looks at the stop request, so that the update can be ended
// at any point.
class ArchiveFetch {
public:
    enum class Wait { Ready, Stopped, Failed };
    static constexpr int kChunk = 1024;  // the most that one nextChunk reads

    ArchiveFetch(QNetworkAccessManager& network, const QUrl& url, UpdateSeams& seams);
    ~ArchiveFetch();

    // Waits for the headers, yielding while it waits. Ready when the server answered 200.
    Wait awaitHeaders();

    QByteArray header(const char* name) const;
    // The announced length of the body; nullopt when there is none or it is no length.
    std::optional<qint64> contentLength() const;

    // Reads the next piece of the body, at most kChunk bytes, into chunk and its size into n;
    // n is 0 at its end.
    Wait nextChunk(char* chunk, qint64& n);

    const UpdateFailure& failure() const { return failure_; }

private:
    struct ReplyDeleter {
        void operator()(QNetworkReply* r) const;
    };

    bool hasHeaders() const;
    bool stopRequested() const { return seams_.stopFlag.load(); }
    bool timedOut();
    Wait failed(UpdateFailure f);
    Wait timeOut();
    Wait replyFailure();
    bool waitForNetwork();

    UpdateSeams& seams_;
    // One loop and one timer for every wait: a wait costs no allocation, however often it
    // returns.
    QEventLoop loop_;
    QTimer slice_;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply_;
    Clock::time_point lastNews_;
    UpdateFailure failure_;
};

}  // namespace brindle
