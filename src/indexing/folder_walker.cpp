#include "indexing/folder_walker.h"

#include <QFile>
#include <algorithm>
#include <memory>

#include "listing/listing_format.h"
#include "platform/caption_sink.h"
#include "platform/code_page.h"
#include "platform/dialogs.h"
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

}  // namespace

DateTime LocalTimes::of(std::int64_t unixSecs) {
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

FolderWalker::FolderWalker(IndexContext& ctx, ByteSink* out, const QString& volume)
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

QString FolderWalker::folderText() const { return ctx_.codePage.toUnicode(directory_); }

void FolderWalker::addProblem(const QString& line) {
    ctx_.problems += line + QStringLiteral("\r\n");
}

bool FolderWalker::listingName(std::string_view native, std::string& out) const {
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

bool FolderWalker::refuseMarker(std::string_view marker, const std::string& name) {
    if (marker.empty()) return false;
    addProblem(folderText() + ctx_.codePage.toUnicode(name) + index_text::kMarker +
               QLatin1StringView(marker.data(), qsizetype(marker.size())) + index_text::kMarkerEnd);
    return true;
}

FolderWalker::Next FolderWalker::onError(FsError error, const std::string& name, Missing missing) {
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

bool FolderWalker::flushIfFull() {
    if (!out_ || !out_->wantsFlush() || !out_->flush()) return true;
    // The listing cannot be written (a full disk): no entry is to blame, and every later line
    // would fail alike, so the walk ends here and the output's owner has the error.
    end_ = WalkEnd::Unwritten;
    return false;
}

bool FolderWalker::openTop(const QString& folder) {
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

bool FolderWalker::scanFolder(std::string& out, FolderEntries& subfolders, FolderEntries* names) {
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

void FolderWalker::read(FolderRecord& record) {
    enter(record);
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

void FolderWalker::readPiece(FolderRecord& record) {
    enter(record);
    end_ = WalkEnd::Whole;
    const std::int64_t filesBefore = files_listed_;
    record.descend = writeFiles(record.block, *record.fileList, record.from, record.to);
    if (!record.descend) topUnread();
    record.end = end_;
    record.files = files_listed_ - filesBefore;
}

void FolderWalker::showFolder() {
    ctx_.status.setCaption(index_text::kIndexing + folderText());
    ctx_.yield.yieldToUi();
}

void FolderWalker::writeRecord(const FolderRecord& record) {
    ctx_.problems += record.problems;
    out_->pending() += record.block;
    ctx_.filesListed += record.files;
    if (ctx_.stats) {
        if (!record.piece) ++ctx_.stats->folders;
        ctx_.stats->files += record.files;
    }
    if (record.end != WalkEnd::Whole && end_ == WalkEnd::Whole) end_ = record.end;
    flushIfFull();
}

void FolderWalker::rereadRecord(FolderRecord& record, FileSystem& fs) {
    struct Restore {
        FolderWalker& walker;
        ~Restore() { walker.fs_ = &walker.ctx_.fs; }
    } restore{*this};
    fs_ = &fs;
    if (record.piece) {
        const std::int64_t filesBefore = files_listed_;
        record.descend = writeFiles(out_->pending(), *record.fileList, record.from, record.to);
        if (ctx_.stats) ctx_.stats->files += files_listed_ - filesBefore;
    } else {
        record.descend = scanFolder(out_->pending(), record.subfolders, &record.subfolderNames);
    }
    if (!record.descend) topUnread();
}

void FolderWalker::walk() {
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

bool FolderWalker::enumerate(bool& readable) {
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

bool FolderWalker::folderPass(FolderEntries& subfolders, bool& readable) {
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

bool FolderWalker::collectFiles() {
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

bool FolderWalker::writeFiles(std::string& out, const FolderFiles& files, std::size_t from,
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

}  // namespace brindle
