#include "indexing/index_folder.h"

#include <QFile>
#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "indexing/parallel_walk.h"
#include "listing/listing_format.h"
#include "platform/caption_sink.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "platform/output_file.h"
#include "platform/utf8_text.h"

namespace brindle {

namespace {

constexpr std::string_view kPageFile = "pagefile.sys";  // exact case: PAGEFILE.SYS is listed
constexpr int kFileLinesPerYield = 50;
constexpr std::int64_t kUnixEpochInDateTime = 25569LL * 86400;  // 1970-01-01 after 1899-12-30

bool isHidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

// The first of markers that text holds (in the order the reader tests them), or empty.
std::string_view markerIn(std::string_view text, std::initializer_list<std::string_view> markers) {
    for (std::string_view marker : markers)
        if (text.find(marker) != std::string_view::npos) return marker;
    return {};
}

// A file line is read as a volume, directory, subfolder or separator line when its name holds
// any marker; a folder's subfolder and directory lines are misread only for the first two.
constexpr std::initializer_list<std::string_view> kFileLineMarkers = {
    listing::kVolumeMarker, listing::kDirectoryMarker, listing::kSubfolderMarker,
    listing::kSeparatorMarker};
constexpr std::initializer_list<std::string_view> kFolderMarkers = {listing::kVolumeMarker,
                                                                    listing::kDirectoryMarker};

// The local wall-clock time of a modification time. Zone offsets change only at rare
// instants, so the offset found for one time serves the times of the same quarter hour, which
// is where a walk's files mostly fall.
class LocalTimes {
public:
    DateTime of(std::int64_t unixSecs) {
        const std::int64_t quarter = unixSecs / 900;
        if (quarter != quarter_ || !known_) {
            const std::time_t t = std::time_t(quarter * 900);
            std::tm tm{};
            offset_ = localtime_r(&t, &tm) ? tm.tm_gmtoff : 0;
            quarter_ = quarter;
            known_ = true;
        }
        return DateTime{unixSecs + offset_ + kUnixEpochInDateTime};
    }

private:
    std::int64_t quarter_ = 0;
    long offset_ = 0;
    bool known_ = false;
};

// One walk: the state every folder's call shares. The paths grow by a name on the way down
// and shrink on the way back, so that no folder builds its own copies. A worker of a parallel
// walk has one of its own (without out) that reads the folders it is given into their records.
class Walker {
public:
    Walker(IndexContext& ctx, ByteSink* out, const QString& volume)
        : ctx_(ctx), out_(out), volume_(ctx.codePage.fromUnicode(volume).toStdString()) {
        // Names of plain ASCII are then copied as they are.
        QString ascii;
        QByteArray bytes;
        for (int c = 1; c < 0x80; ++c) {
            ascii += QChar(c);
            bytes += char(c);
        }
        asciiIsAscii_ = ctx.codePage.fromUnicode(ascii) == bytes;
    }

    // Sets the top folder; false when it is not walked (end() says why).
    bool openTop(const QString& folder);
    // The one-thread walk from the top folder.
    WalkEnd run() {
        walk();
        return end_;
    }
    // The parallel walk from the top folder, with ctx.threads workers.
    WalkEnd runParallel(const QString& volume);

    // Reads the folder at path (its directory text directory, depth below the top) into
    // record: its block, problems and subfolders; the file lines after the first
    // ParallelWalk::kPieceFiles are left to its pieces.
    void read(FolderRecord& record);
    // Reads the file lines of a piece into its record.
    void readPiece(FolderRecord& record);

    WalkEnd end() const { return end_; }
    const std::string& path() const { return path_; }
    const std::string& directory() const { return directory_; }
    std::int64_t filesListed() const { return files_listed_; }

private:
    enum class Next { Retry, GoOn, Abandon };
    enum class Missing { Report, Quiet };

    void enter(const std::string& path, const std::string& directory, int depth) {
        path_ = path;
        directory_ = directory;
        depth_ = depth;
    }

    // The listing form of a name: code-page bytes, "?" for what the page cannot hold.
    // False when the name is unrepresentable.
    bool listingName(std::string_view native, std::string& out) const;

    QString folderText() const { return ctx_.codePage.toUnicode(directory_); }
    void addProblem(const QString& line) { ctx_.problems += line + QStringLiteral("\r\n"); }
    // Names an entry of the current folder (listing form; empty: the folder itself) whose name
    // holds marker, when it does; true then.
    bool refuseMarker(std::string_view marker, const std::string& name);
    // The end of the walk when the folder being walked is its top one and was left unread.
    void topUnread() {
        if (depth_ == 0 && end_ == WalkEnd::Whole) end_ = WalkEnd::Unread;
    }
    // What follows a failed step. name: the current entry in its listing form, empty when none
    // (the folder's own enumeration); messages name the folder and the entry in it.
    Next onError(FsError error, const std::string& name, Missing missing);
    // Writes what is pending once there is enough of it; false when that failed.
    bool flushIfFull();

    void walk();
    // The folder's block into out and its subfolders; false when they are not to be walked
    // (the folder was not read whole, or abandoned). names: the subfolders' listing names.
    bool scanFolder(std::string& out, FolderEntries& subfolders, FolderEntries* names);
    // readable is false when the folder could not be read at all (gone, or no permission):
    // its file pass would fail the same way and name it twice.
    bool folderPass(FolderEntries& subfolders, bool& readable);
    // Reads the folder's entries into files_.entries; false when the user chose Abort.
    bool enumerate(bool& readable);
    bool collectFiles();
    // The lines of files [from, to); false when the user chose Abort.
    bool writeFiles(std::string& out, const FolderFiles& files, std::size_t from, std::size_t to);

    IndexContext& ctx_;
    FileSystem* fs_ = &ctx_.fs;
    ByteSink* out_;  // null in a worker: its lines go to a record
    const std::string volume_;
    bool asciiIsAscii_ = true;
    std::string path_;       // file-system bytes, ending in "/"
    std::string directory_;  // the directory text, code-page bytes, ending in "/"
    // The enumeration being read, and the files in it whose lines are being written.
    FolderFiles files_;
    bool listedWhole_ = false;  // files_.entries holds every entry of the folder at path_
    EntryStatus status_;
    std::string name_;  // a name in its listing form
    int depth_ = 0;     // of the folder being walked below the top one
    WalkEnd end_ = WalkEnd::Whole;
    std::int64_t files_listed_ = 0;
    LocalTimes times_;
    DateTime lastDate_;
    std::string lastDateText_;
};

bool Walker::listingName(std::string_view native, std::string& out) const {
    bool plain = asciiIsAscii_;
    for (std::size_t i = 0; plain && i < native.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(native[i]);
        plain = c < 0x80 && c != '\r' && c != '\n';
    }
    if (plain) {
        out.assign(native);
        return true;
    }
    if (ctx_.codePage.isUtf8()) {
        // Linux names are bytes: a name of valid UTF-8 is written as it is, to the byte, and
        // only one that is not (or that holds a line break) has "?" for what cannot be written.
        out.clear();
        bool faithful = true;
        for (const char* p = native.data(); p != native.data() + native.size();) {
            const utf8::Decoded d = utf8::decode(p, native.data() + native.size());
            if (d.valid && d.ch != '\r' && d.ch != '\n') {
                out.append(p, d.size);
            } else {
                out += '?';
                faithful = false;
            }
            p += d.size;
        }
        return faithful;
    }
    QString text = QFile::decodeName(QByteArray(native.data(), qsizetype(native.size())));
    // A line break in a name would end its listing line early and let the rest of the name pass
    // for a line of its own.
    const bool breaks = text.contains(u'\r') || text.contains(u'\n');
    text.replace(u'\r', u'?').replace(u'\n', u'?');
    out = ctx_.codePage.fromUnicode(text).toStdString();
    return !breaks && ctx_.codePage.canRepresent(text);
}

bool Walker::refuseMarker(std::string_view marker, const std::string& name) {
    if (marker.empty()) return false;
    addProblem(folderText() + ctx_.codePage.toUnicode(name) + index_text::kMarker +
               QLatin1StringView(marker.data(), qsizetype(marker.size())) + index_text::kMarkerEnd);
    return true;
}

Walker::Next Walker::onError(FsError error, const std::string& name, Missing missing) {
    // The whole path, so that an entry such as /proc/1/cwd can be told from every other "cwd".
    const QString entry = folderText() + ctx_.codePage.toUnicode(name);
    switch (error.kind()) {
        case FsError::Kind::None:
            return Next::GoOn;
        case FsError::Kind::NotFound:
            if (missing == Missing::Report) addProblem(entry + index_text::kNotFound);
            return Next::GoOn;
        case FsError::Kind::Access:
            addProblem(entry + index_text::kAccessError);
            return Next::GoOn;
        case FsError::Kind::Other:
            break;
    }
    const QString text = index_text::kErrorNumber + QString::number(error.code) + u' ' +
                         error.description() + QStringLiteral("\r\n") + index_text::kErrorReading +
                         entry + index_text::kSkipping;
    switch (ctx_.dialogs.abortRetryIgnore(text)) {
        case Dialogs::Answer::Retry:
            return Next::Retry;
        case Dialogs::Answer::Ignore:
            return Next::GoOn;
        default:
            return Next::Abandon;
    }
}

bool Walker::flushIfFull() {
    if (!out_ || !out_->wantsFlush() || !out_->flush()) return true;
    // The listing cannot be written (a full disk): no entry is to blame, and every later line
    // would fail alike, so the walk ends here and the output's owner has the error.
    end_ = WalkEnd::Unwritten;
    return false;
}

bool Walker::openTop(const QString& folder) {
    path_ = QFile::encodeName(folder).toStdString();
    directory_ = ctx_.codePage.fromUnicode(folder).toStdString();
    if (path_.empty() || path_.back() != '/') {
        path_ += '/';
        directory_ += '/';
    }
    if (directory_.size() < 3) return false;
    // Below the top, a folder whose name holds a marker is never walked.
    if (refuseMarker(markerIn(directory_, kFolderMarkers), {})) {
        end_ = WalkEnd::Unread;
        return false;
    }
    return true;
}

bool Walker::scanFolder(std::string& out, FolderEntries& subfolders, FolderEntries* names) {
    const std::int64_t filesBefore = files_listed_;
    listing::appendFolderHeader(out, volume_, directory_);
    // A worker's record is counted when it is written.
    WalkStats* const stats = out_ ? ctx_.stats : nullptr;
    if (stats) ++stats->folders;
    bool readable = true;
    if (!folderPass(subfolders, readable) || !readable) return false;
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
        listingName(subfolders.name(i), name_);
        listing::appendSubfolderLine(out, name_);
        if (names) names->add(name_, EntryType::Folder);
    }
    if (!subfolders.empty()) listing::appendSubfolderSeparator(out);
    // A worker lists the first files itself and leaves the rest to pieces.
    const bool whole =
        collectFiles() &&
        writeFiles(out, files_, 0,
                   out_ ? files_.size() : std::min(files_.size(), ParallelWalk::kPieceFiles));
    if (stats) stats->files += files_listed_ - filesBefore;
    return whole;
}

void Walker::read(FolderRecord& record) {
    enter(record.path, record.directory, record.depth);
    end_ = WalkEnd::Whole;
    const std::int64_t filesBefore = files_listed_;
    record.descend = scanFolder(record.block, record.subfolders, &record.subfolderNames);
    if (!record.descend) topUnread();
    record.end = end_;
    record.files = files_listed_ - filesBefore;
    if (record.descend && files_.size() > ParallelWalk::kPieceFiles) {
        const std::size_t rest = files_.size() - ParallelWalk::kPieceFiles;
        record.pieces = (rest + ParallelWalk::kPieceFiles - 1) / ParallelWalk::kPieceFiles;
        record.fileList = std::make_shared<const FolderFiles>(std::move(files_));
        files_ = FolderFiles();
    }
}

void Walker::readPiece(FolderRecord& record) {
    enter(record.path, record.directory, record.depth);
    end_ = WalkEnd::Whole;
    const std::int64_t filesBefore = files_listed_;
    record.descend = writeFiles(record.block, *record.fileList, record.from, record.to);
    if (!record.descend) topUnread();
    record.end = end_;
    record.files = files_listed_ - filesBefore;
}

// Passes the calls on and keeps each with its result, for the writer to meet the same ones.
class RecordingFileSystem final : public FileSystem {
public:
    explicit RecordingFileSystem(FileSystem& real) : real_(real) {}

    void clear() {
        used_ = 0;
        lastList_ = nullptr;
    }
    void moveTo(std::vector<FsCall>& calls) {
        keepLastList();
        calls.assign(std::make_move_iterator(calls_.begin()),
                     std::make_move_iterator(calls_.begin() + std::ptrdiff_t(used_)));
        clear();
    }

    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        keepLastList();
        const FsError error = real_.listFolder(folder, entries);
        add(FsCall::Op::ListFolder, folder, {}, error);
        lastList_ = &entries;
        lastListCall_ = used_ - 1;
        return error;
    }
    FsError lstat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        const FsError error = real_.lstat(folder, name, status);
        add(FsCall::Op::Lstat, folder, name, error).status = status;
        return error;
    }
    FsError stat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        const FsError error = real_.stat(folder, name, status);
        add(FsCall::Op::Stat, folder, name, error).status = status;
        return error;
    }
    void release() override { real_.release(); }

private:
    FsCall& add(FsCall::Op op, const std::string& folder, std::string_view name, FsError error) {
        if (used_ == calls_.size()) calls_.emplace_back();
        FsCall& call = calls_[used_++];
        call.op = op;
        call.folder = folder;
        call.name.assign(name);
        call.error = error;
        return call;
    }

    // The names of the last enumeration, which the caller still holds, are copied only when
    // they are needed: for the writer, or before another enumeration fills them anew. Most
    // folders are never asked about, and a copy of every folder's names would cost as much
    // again as reading them.
    void keepLastList() {
        if (!lastList_) return;
        calls_[lastListCall_].entries = *lastList_;
        lastList_ = nullptr;
    }

    FileSystem& real_;
    std::vector<FsCall> calls_;  // the first used_ are this folder's
    std::size_t used_ = 0;
    const FolderEntries* lastList_ = nullptr;  // what the call lastListCall_ gave
    std::size_t lastListCall_ = 0;
};

// Gives the recorded results of the calls that come in the recorded order, then passes every
// call on: a step tried again after a question reaches the file system anew.
class ReplayFileSystem final : public FileSystem {
public:
    ReplayFileSystem(FileSystem& real, const std::vector<FsCall>& calls)
        : real_(real), calls_(calls) {}

    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        if (const FsCall* call = next(FsCall::Op::ListFolder, folder, {})) {
            entries = call->entries;
            return call->error;
        }
        return real_.listFolder(folder, entries);
    }
    FsError lstat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        if (const FsCall* call = next(FsCall::Op::Lstat, folder, name)) {
            status = call->status;
            return call->error;
        }
        return real_.lstat(folder, name, status);
    }
    FsError stat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        if (const FsCall* call = next(FsCall::Op::Stat, folder, name)) {
            status = call->status;
            return call->error;
        }
        return real_.stat(folder, name, status);
    }
    void release() override { real_.release(); }

private:
    const FsCall* next(FsCall::Op op, const std::string& folder, std::string_view name) {
        if (at_ < calls_.size() && calls_[at_].op == op && calls_[at_].folder == folder &&
            calls_[at_].name == name)
            return &calls_[at_++];
        at_ = calls_.size();
        return nullptr;
    }

    FileSystem& real_;
    const std::vector<FsCall>& calls_;
    std::size_t at_ = 0;
};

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
    Walker walker_;
    bool asked_ = false;
};

// The writer takes the folders in the one-thread order and does what the one-thread walk does
// at each: caption, yields, its block and problems, the stop request after each subfolder, and
// the questions for a folder a worker left.
WalkEnd Walker::runParallel(const QString& volume) {
    FolderRecord top;
    top.path = path_;
    top.directory = directory_;
    ParallelWalk walk(
        ctx_.threads, [&] { return std::make_unique<WorkerReader>(ctx_, volume); }, std::move(top),
        ctx_.stop);
    if (ctx_.stats) ctx_.stats->threads = ctx_.threads;
    bool topHasSubfolders = false;
    while (FolderRecord* record = walk.next([this] { ctx_.yield.yieldToUi(); })) {
        // A piece goes on with the file lines of the folder just begun.
        const bool piece = record->piece;
        if (record->depth > 0 && !piece) {
            ctx_.yield.yieldToUi();
            if (ctx_.stop.load()) break;
        }
        if (record->failure) std::rethrow_exception(record->failure);
        enter(record->path, record->directory, record->depth);
        if (!piece) {
            ctx_.status.setCaption(index_text::kIndexing + folderText());
            ctx_.yield.yieldToUi();
        }
        if (record->deferred) {
            ReplayFileSystem replay(ctx_.fs, record->calls);
            struct Restore {
                Walker& walker;
                ~Restore() { walker.fs_ = &walker.ctx_.fs; }
            } restore{*this};
            fs_ = &replay;
            if (piece) {
                const std::int64_t filesBefore = files_listed_;
                record->descend =
                    writeFiles(out_->pending(), *record->fileList, record->from, record->to);
                if (ctx_.stats) ctx_.stats->files += files_listed_ - filesBefore;
            } else {
                record->descend =
                    scanFolder(out_->pending(), record->subfolders, &record->subfolderNames);
            }
            if (!record->descend) topUnread();
        } else {
            ctx_.problems += record->problems;
            out_->pending() += record->block;
            ctx_.filesListed += record->files;
            if (ctx_.stats) {
                if (!piece) ++ctx_.stats->folders;
                ctx_.stats->files += record->files;
            }
            if (record->end != WalkEnd::Whole && end_ == WalkEnd::Whole) end_ = record->end;
            flushIfFull();
        }
        if (end_ == WalkEnd::Unwritten) break;
        if (record->depth == 0 && !piece)
            topHasSubfolders = record->descend && !record->subfolders.empty();
        else if (record->depth == 0 && !record->descend)
            topHasSubfolders = false;  // the top folder was left in its files
    }
    // As the one-thread walk, which asks after each subfolder.
    if (topHasSubfolders && end_ != WalkEnd::Unwritten && ctx_.stop.load()) end_ = WalkEnd::Stopped;
    return end_;
}

void Walker::walk() {
    ctx_.status.setCaption(index_text::kIndexing + folderText());
    ctx_.yield.yieldToUi();

    FolderEntries subfolders;
    if (!scanFolder(out_->pending(), subfolders, nullptr)) return topUnread();

    const std::size_t pathLength = path_.size(), directoryLength = directory_.size();
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
        const std::string_view name = subfolders.name(i);
        path_.append(name).append(1, '/');
        listingName(name, name_);
        directory_.append(name_).append(1, '/');
        ++depth_;
        walk();
        --depth_;
        if (end_ == WalkEnd::Unwritten) return;
        path_.resize(pathLength);
        directory_.resize(directoryLength);
        ctx_.yield.yieldToUi();
        if (ctx_.stop.load()) {
            end_ = WalkEnd::Stopped;
            break;
        }
    }
}

bool Walker::enumerate(bool& readable) {
    listedWhole_ = false;
    for (;;) {
        const FsError error = fs_->listFolder(path_, files_.entries);
        if (!error) {
            listedWhole_ = true;
            return true;
        }
        const FsError::Kind kind = error.kind();
        readable = !files_.entries.empty() ||
                   (kind != FsError::Kind::NotFound && kind != FsError::Kind::Access);
        // A location whose folder is gone (an unplugged disk) is its caller's to report.
        if (depth_ == 0 && !readable && kind == FsError::Kind::NotFound) {
            end_ = WalkEnd::Missing;
            return true;
        }
        const Next next = onError(error, {}, Missing::Report);
        if (next == Next::Abandon) return false;
        if (next == Next::GoOn) return true;  // with the names read before the error
    }
}

bool Walker::folderPass(FolderEntries& subfolders, bool& readable) {
    const FolderEntries& entries = files_.entries;
    if (!enumerate(readable)) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view name = entries.name(i);
        if (isHidden(name) || name == kPageFile) continue;
        EntryType type = entries.type(i);
        const bool representable = listingName(name, name_);
        // The type is read only where the enumeration did not give it (or, for the report of an
        // unrepresentable name, where a link may lead to a file that will be listed).
        if (type == EntryType::Unknown || (type == EntryType::Link && !representable)) {
            for (;;) {
                const FsError error = type == EntryType::Unknown ? fs_->lstat(path_, name, status_)
                                                                 : fs_->stat(path_, name, status_);
                if (!error) {
                    type = type == EntryType::Unknown || status_.type == EntryType::File
                               ? status_.type
                               : EntryType::Other;
                    break;
                }
                const Next next = onError(
                    error, name_, type == EntryType::Link ? Missing::Quiet : Missing::Report);
                if (next == Next::Abandon) return false;
                if (next == Next::GoOn) {
                    type = EntryType::Other;  // counts as no folder
                    break;
                }
            }
        }
        if (type != EntryType::File && type != EntryType::Folder) continue;  // system, links
        if (!representable) {
            addProblem(folderText() + ctx_.codePage.toUnicode(name_) +
                       index_text::kUnrepresentable);
            continue;
        }
        if (type == EntryType::Folder && !refuseMarker(markerIn(name_, kFolderMarkers), name_))
            subfolders.add(name, type);
    }
    return true;
}

bool Walker::collectFiles() {
    const FolderEntries& entries = files_.entries;
    files_.files.clear();
    bool readable = true;
    // A folder read whole by the folder pass is not read again: a second enumeration costs the
    // kernel as much as the first (ext4 hashes every name anew) and gives the same names. One
    // that failed is read anew, as the step after a failed one.
    if (!listedWhole_ && !enumerate(readable)) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view name = entries.name(i);
        if (isHidden(name) || name == kPageFile) continue;
        EntryType type = entries.type(i);
        if (type == EntryType::Unknown || type == EntryType::Link) {
            // Follow the link: a link to a regular file is that file; one that leads nowhere,
            // or an entry gone since the enumeration, is not listed.
            for (;;) {
                const FsError error = fs_->stat(path_, name, status_);
                if (!error) {
                    type = status_.type;
                    break;
                }
                listingName(name, name_);
                const Next next = onError(error, name_, Missing::Quiet);
                if (next == Next::Abandon) return false;
                if (next == Next::GoOn) {
                    type = EntryType::Other;
                    break;
                }
            }
        }
        if (type != EntryType::File) continue;
        files_.files.push_back(std::uint32_t(i));
    }
    return true;
}

bool Walker::writeFiles(std::string& out, const FolderFiles& files, std::size_t from,
                        std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const std::string_view name = files.name(i);
        const bool representable = listingName(name, name_);
        if (refuseMarker(
                markerIn(std::string_view(name_).substr(0, listing::kNameWidth), kFileLineMarkers),
                name_)) {
            // Left out: its line would be read as another kind of line.
        } else if (!representable) {
            listing::appendUnrepresentableFileLine(out, name_, ctx_.locale, ctx_.codePage);
            ++ctx_.filesListed;
            ++files_listed_;
        } else {
            std::int64_t size = -1;
            DateTime date = DateTime::zero();
            for (;;) {
                const FsError error = fs_->stat(path_, name, status_);
                if (!error) {
                    size = status_.size;
                    date = times_.of(status_.modifiedSecs);
                    break;
                }
                // Gone since the enumeration: listed with size -1 and the zero date.
                const Next next = onError(error, name_, Missing::Quiet);
                if (next == Next::Abandon) return false;
                if (next == Next::GoOn) break;
            }
            // Files of one folder often share their date: its text is made once.
            if (date != lastDate_ || lastDateText_.empty()) {
                lastDate_ = date;
                lastDateText_.clear();
                listing::appendFileDate(lastDateText_, date, ctx_.locale, ctx_.codePage);
            }
            listing::appendFileLine(out, name_, size, lastDateText_, ctx_.locale, ctx_.codePage);
            ++ctx_.filesListed;
            ++files_listed_;
        }
        if (i % kFileLinesPerYield == 0) {
            ctx_.yield.yieldToUi();
            if (!flushIfFull()) return false;
        }
    }
    return flushIfFull();
}

}  // namespace

WalkEnd IndexFolder(IndexContext& ctx, QString& folder, ByteSink& output, const QString& volume) {
    if (!folder.endsWith(u'/')) folder += u'/';
    // However the walk ends, an exception included, its folders can be unmounted afterwards.
    struct Release {
        FileSystem& fs;
        ~Release() { fs.release(); }
    } release{ctx.fs};
    Walker walker(ctx, &output, volume);
    if (!walker.openTop(folder)) return walker.end();
    if (ctx.stats) ctx.stats->threads = 1;
    return ctx.threads > 1 ? walker.runParallel(volume) : walker.run();
}

int defaultWalkThreads(int leaveFree) {
    const int n = int(std::thread::hardware_concurrency());
    return std::max(1, n - leaveFree);
}

}  // namespace brindle
