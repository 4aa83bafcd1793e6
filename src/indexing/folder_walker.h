#pragma once

#include <QString>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "indexing/index_folder.h"
#include "indexing/parallel_walk.h"
#include "platform/date_time.h"
#include "platform/file_system.h"

namespace brindle {

// The local wall-clock time of a modification time. Zone offsets change only at rare
// instants, so the offset found for one time serves the times of the same quarter hour, which
// is where a walk's files mostly fall.
class LocalTimes {
public:
    DateTime of(std::int64_t unixSecs);

private:
    std::int64_t quarter_ = 0;
    long offset_ = 0;
    bool known_ = false;
};

// Reads folders and writes their blocks: the one-thread walk, a worker's reading of the records
// it is given (without out), and the writer's side of a parallel walk. The paths grow by a name
// on the way down and shrink on the way back, so that no folder builds its own copies.
class FolderWalker {
public:
    FolderWalker(IndexContext& ctx, ByteSink* out, const QString& volume);

    // Sets the top folder; false when it is not walked (end() says why).
    bool openTop(const QString& folder);
    // The one-thread walk from the top folder.
    WalkEnd run() {
        walk();
        return end_;
    }

    // Reads the folder at path (its directory text directory, depth below the top) into
    // record: its block, problems and subfolders; the file lines after the first
    // ParallelWalk::kPieceFiles are left to its pieces.
    void read(FolderRecord& record);
    // Reads the file lines of a piece into its record.
    void readPiece(FolderRecord& record);

    // The writer of a parallel walk, at each record in the one-thread order:
    // takes up the folder of record (of a piece: the folder whose files it holds);
    void enter(const FolderRecord& record) {
        path_ = record.path;
        directory_ = record.directory;
        depth_ = record.depth;
    }
    // shows it in the status caption and lets the user interface run;
    void showFolder();
    // appends what a worker read;
    void writeRecord(const FolderRecord& record);
    // or reads a record that a worker left for a question again, through fs (which gives the
    // calls the worker made first), asking in its turn: its descend and subfolders become
    // those of this reading.
    void rereadRecord(FolderRecord& record, FileSystem& fs);
    // The end of a walk the stop request ended, unless the output had failed.
    void stopped() {
        if (end_ != WalkEnd::Unwritten) end_ = WalkEnd::Stopped;
    }

    WalkEnd end() const { return end_; }
    const std::string& path() const { return path_; }
    const std::string& directory() const { return directory_; }

private:
    enum class Next { Retry, GoOn, Abandon };
    enum class Missing { Report, Quiet };

    // The listing form of a name: code-page bytes, "?" for what the page cannot hold.
    // False when the name is unrepresentable.
    bool listingName(std::string_view native, std::string& out) const;

    QString folderText() const;
    void addProblem(const QString& line);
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

}  // namespace brindle
