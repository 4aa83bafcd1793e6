#include "update/archive_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>
#include <chrono>

namespace brindle {

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeOut = 60s;
// What Qt may hold of a body that the download has not read yet; keeps memory flat in the
// archive's size.
constexpr qint64 kReadBuffer = 1 << 20;
// How long one wait for the network lasts before the stop request and the time-out are looked
// at again: a Cancel or a quit takes at most this long, whatever the server does.
constexpr int kWaitSliceMs = 50;

}  // namespace

QString shownHeaderValue(const QByteArray& value) {
    QString text;
    for (char c : value.left(80)) text += (c >= 0x20 && c < 0x7f) ? QChar(c) : QChar(u'?');
    if (value.size() > 80) text += QStringLiteral("...");
    return text;
}

void ArchiveFetch::ReplyDeleter::operator()(QNetworkReply* r) const {
    r->abort();
    delete r;
}

ArchiveFetch::ArchiveFetch(QNetworkAccessManager& network, const QUrl& url, UpdateSeams& seams)
    : seams_(seams) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::chrono::milliseconds(kTimeOut).count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // The body is the archive byte for byte, and its length the announced one: no encoding
    // that Qt would undo on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    reply_.reset(network.get(request));
    reply_->setReadBufferSize(kReadBuffer);
    QNetworkReply* r = reply_.get();
    auto news = [this] {
        lastNews_ = seams_.clock.now();
        loop_.quit();
    };
    QObject::connect(r, &QNetworkReply::readyRead, &loop_, news);
    QObject::connect(r, &QNetworkReply::metaDataChanged, &loop_, news);
    QObject::connect(r, &QNetworkReply::finished, &loop_, &QEventLoop::quit);
    slice_.setSingleShot(true);
    QObject::connect(&slice_, &QTimer::timeout, &loop_, &QEventLoop::quit);
    lastNews_ = seams_.clock.now();
}

ArchiveFetch::~ArchiveFetch() = default;

ArchiveFetch::Wait ArchiveFetch::awaitHeaders() {
    while (!hasHeaders() && !reply_->isFinished()) {
        seams_.yield.yieldToUi();
        if (stopRequested()) return Wait::Stopped;
        if (hasHeaders() || reply_->isFinished()) break;
        if (timedOut()) return timeOut();
        if (!waitForNetwork()) return Wait::Stopped;
    }
    // A body that breaks off after the headers is the chunk reader's concern.
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        if (status.toInt() == 200) return Wait::Ready;
        const QString reason =
            reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return failed({status.toInt(), QStringLiteral("The server answered %1 %2.")
                                           .arg(status.toInt())
                                           .arg(shownHeaderValue(reason.toLatin1()))
                                           .trimmed()});
    }
    if (reply_->error() != QNetworkReply::NoError) return replyFailure();
    return failed({QNetworkReply::ProtocolFailure,
                   QStringLiteral("The server's answer is not an HTTP answer.")});
}

QByteArray ArchiveFetch::header(const char* name) const { return reply_->rawHeader(name); }

std::optional<qint64> ArchiveFetch::contentLength() const {
    bool ok = false;
    const qint64 n = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (!ok || n < 0) return std::nullopt;
    return n;
}

ArchiveFetch::Wait ArchiveFetch::nextChunk(char* chunk, qint64& n) {
    n = 0;
    while (reply_->bytesAvailable() == 0 && !reply_->isFinished()) {
        if (stopRequested()) return Wait::Stopped;
        if (timedOut()) return timeOut();
        if (!waitForNetwork()) return Wait::Stopped;
    }
    // An aborted reply is closed: nothing is left to read.
    n = reply_->isReadable() ? std::max<qint64>(reply_->read(chunk, kChunk), 0) : 0;
    if (n == 0 && reply_->error() != QNetworkReply::NoError) return replyFailure();
    return Wait::Ready;
}

bool ArchiveFetch::hasHeaders() const {
    return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

bool ArchiveFetch::timedOut() { return seams_.clock.now() - lastNews_ >= kTimeOut; }

ArchiveFetch::Wait ArchiveFetch::failed(UpdateFailure f) {
    failure_ = std::move(f);
    return Wait::Failed;
}

ArchiveFetch::Wait ArchiveFetch::timeOut() {
    return failed(
        {update_failure::kTimedOut, QStringLiteral("The server sent nothing for 60 seconds.")});
}

ArchiveFetch::Wait ArchiveFetch::replyFailure() {
    // Qt's own transfer time-out ends the request as cancelled; nothing else cancels it
    // while it is read.
    if (reply_->error() == QNetworkReply::OperationCanceledError) return timeOut();
    return failed({int(reply_->error()),
                   QStringLiteral("The server is not reachable: %1.").arg(reply_->errorString())});
}

// Lets the event loop deliver the network's news and the user's clicks, for at most one
// slice. False when the wait ended for a stop request, or because the program is ending (a
// loop started then returns at once, and only the stop request can end the update).
bool ArchiveFetch::waitForNetwork() {
    slice_.start(kWaitSliceMs);
    const int code = loop_.exec();
    slice_.stop();
    if (code != 0) return false;
    return !stopRequested();
}

}  // namespace brindle
