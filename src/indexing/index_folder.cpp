#include "indexing/index_folder.h"

#include <QString>
#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

#include "indexing/folder_walker.h"
#include "indexing/parallel_walk.h"
#include "indexing/recorded_file_system.h"
#include "platform/caption_sink.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"

// IndexFolder, and its walk on several threads: the workers' readers and the writer that takes
// their records in the one-thread order. What a folder's reading does is in folder_walker.cpp.
namespace brindle {

namespace {

// The walk of a worker: errors of no known kind are not asked about there. The first one
// leaves the folder, which the writer then reads again itself, meeting the calls the worker
// made with their results, and asking in its turn.
class WorkerReader final : public FolderReader, Dialogs, EventYield, CaptionSink {
public:
    WorkerReader(const IndexContext& ctx, const QString& volume)
        : recording_(ctx.fs),
          ctx_{recording_, *this, *this, *this, ctx.stop, problems_, ctx.codePage, ctx.locale},
          walker_(ctx_, nullptr, volume) {}
    ~WorkerReader() override { ctx_.fs.release(); }

    void read(FolderRecord& record) override {
        asked_ = false;
        problems_.clear();
        recording_.clear();
        if (record.piece)
            walker_.readPiece(record);
        else
            walker_.read(record);
        if (asked_) {
            recording_.moveTo(record.calls);
            record.deferred = true;
            record.block.clear();
            record.subfolders.clear();
            record.subfolderNames.clear();
            record.files = 0;
            if (!record.piece) {
                record.pieces = 0;
                record.fileList.reset();
            }
        } else {
            record.problems = std::move(problems_);
        }
    }

private:
    void message(const QString&) override { asked_ = true; }
    bool question(const QString&) override {
        asked_ = true;
        return false;
    }
    Answer abortRetryIgnore(const QString&) override {
        asked_ = true;
        return Answer::Abort;
    }
    void yieldToUi() override {}
    void setCaption(const QString&) override {}

    RecordingFileSystem recording_;
    QString problems_;
    IndexContext ctx_;
    FolderWalker walker_;
    bool asked_ = false;
};

// The writer takes the folders in the one-thread order and does what the one-thread walk does
// at each: caption, yields, its block and problems, the stop request after each subfolder, and
// the questions for a folder a worker left.
WalkEnd walkInParallel(IndexContext& ctx, FolderWalker& writer, const QString& volume) {
    FolderRecord top;
    top.path = writer.path();
    top.directory = writer.directory();
    ParallelWalk walk(
        ctx.threads, [&] { return std::make_unique<WorkerReader>(ctx, volume); }, std::move(top),
        ctx.stop);
    if (ctx.stats) ctx.stats->threads = ctx.threads;
    bool topHasSubfolders = false;
    while (FolderRecord* record = walk.next([&] { ctx.yield.yieldToUi(); })) {
        // A piece goes on with the file lines of the folder just begun.
        const bool piece = record->piece;
        if (record->depth > 0 && !piece) {
            ctx.yield.yieldToUi();
            if (ctx.stop.load()) break;
        }
        if (record->failure) std::rethrow_exception(record->failure);
        writer.enter(*record);
        if (!piece) writer.showFolder();
        if (record->deferred) {
            ReplayFileSystem replay(ctx.fs, record->calls);
            writer.rereadRecord(*record, replay);
        } else {
            writer.writeRecord(*record);
        }
        if (writer.end() == WalkEnd::Unwritten) break;
        if (record->depth == 0 && !piece)
            topHasSubfolders = record->descend && !record->subfolders.empty();
        else if (record->depth == 0 && !record->descend)
            topHasSubfolders = false;  // the top folder was left in its files
    }
    // As the one-thread walk, which asks after each subfolder.
    if (topHasSubfolders && ctx.stop.load()) writer.stopped();
    return writer.end();
}

}  // namespace

WalkEnd IndexFolder(IndexContext& ctx, QString& folder, ByteSink& output, const QString& volume) {
    if (!folder.endsWith(u'/')) folder += u'/';
    // However the walk ends, an exception included, its folders can be unmounted afterwards.
    struct Release {
        FileSystem& fs;
        ~Release() { fs.release(); }
    } release{ctx.fs};
    FolderWalker walker(ctx, &output, volume);
    if (!walker.openTop(folder)) return walker.end();
    if (ctx.stats) ctx.stats->threads = 1;
    return ctx.threads > 1 ? walkInParallel(ctx, walker, volume) : walker.run();
}

int defaultWalkThreads(int leaveFree) {
    const int n = int(std::thread::hardware_concurrency());
    return std::max(1, n - leaveFree);
}

}  // namespace brindle
