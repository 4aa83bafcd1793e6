/*
 * Packs listings on a worker thread, one batch at a time. Jobs that arrive during a batch gather
 * in waiting_ and form the next one, and problems_ grows across batches until the queue is empty
 * and onFinished receives it.
 */
#include "peer/list_packer.h"

#include <QFileInfo>
#include <QThread>

#include "peer/list_archive.h"
#include "platform/file_rules.h"

namespace brindle {

ListPacker::ListPacker(QObject* parent) : QObject(parent) {}

ListPacker::~ListPacker() {
    // The worker looks at the flag only between jobs, so the wait lasts until the current archive
    // is done.
    stop_->store(true);
    if (thread_) {
        thread_->disconnect(this);
        thread_->wait();
        delete thread_;
    }
}

QList<PackJob> ListPacker::outdated(const QList<PackJob>& jobs) {
    QList<PackJob> out;
    for (const PackJob& job : jobs) {
        if (!isOrdinaryFile(job.listing)) continue;
        const QFileInfo archive(job.archive);
        // Equal times count as up to date.
        if (archive.isFile() && archive.lastModified() >= QFileInfo(job.listing).lastModified())
            continue;
        out.append(job);
    }
    return out;
}

void ListPacker::pack(QList<PackJob> jobs) {
    waiting_ += jobs;
    if (!thread_) startNext();
}

void ListPacker::startNext() {
    if (waiting_.isEmpty()) {
        // Calling pack with no jobs while idle gets here at once, with no thread started.
        if (onFinished) onFinished(std::exchange(problems_, {}));
        return;
    }
    auto results = std::make_shared<QStringList>();
    thread_ = QThread::create([jobs = std::exchange(waiting_, {}), results, stop = stop_] {
        for (const PackJob& job : jobs) {
            if (stop->load()) return;
            const QString why = packListing(job.listing, job.archive);
            if (!why.isEmpty())
                results->append(QStringLiteral("Could not write ") + job.archive +
                                QStringLiteral(": ") + why);
        }
    });
    // With this as context the handler runs in the packer's own thread, after the worker has
    // stopped filling results, so neither needs a lock.
    connect(thread_, &QThread::finished, this, [this, results] {
        thread_->deleteLater();
        thread_ = nullptr;
        problems_ += *results;
        startNext();
    });
    thread_->start();
}

}  // namespace brindle
