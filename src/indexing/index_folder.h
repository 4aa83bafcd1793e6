#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

namespace brindle {

class ByteSink;
class CaptionSink;
class CodePage;
class Dialogs;
class EventYield;
class FileSystem;
class Locale;

namespace index_text {
inline constexpr QLatin1StringView kIndexing{"Indexing: "};
inline constexpr QLatin1StringView kUnrepresentable{
    " Contains unsuported characters represented by the ?"};
inline constexpr QLatin1StringView kNotFound{" File not found (invalid name)"};
inline constexpr QLatin1StringView kAccessError{" Access Error (invalid name or permission)"};
// "Error Number: " number " " description CR LF "Error reading:" entry " Skipping."
inline constexpr QLatin1StringView kErrorNumber{"Error Number: "};
inline constexpr QLatin1StringView kErrorReading{"Error reading:"};
inline constexpr QLatin1StringView kSkipping{" Skipping."};
// A name that holds a marker of the listing layout: the marker in quotes, then kMarkerEnd.
inline constexpr QLatin1StringView kMarker{" Contains the listing marker \""};
inline constexpr QLatin1StringView kMarkerEnd{"\" and cannot be listed"};
}  // namespace index_text

// How a walk ended.
enum class WalkEnd {
    Whole,    // every folder was walked; what could not be listed is named in problems
    Stopped,  // the stop request ended it before it was whole
    Missing,  // the folder does not exist (nothing named in problems)
    Unread,   // the folder itself could not be read or was abandoned (Abort), or its path
              // holds a listing marker: what was written is no listing of it
    // A write to the output failed: the walk stopped there, and the output's flush has the error.
    Unwritten,
};

// What a walk counted.
struct WalkStats {
    std::int64_t folders = 0;  // blocks written
    std::int64_t files = 0;    // file lines written
    int threads = 1;           // that read folders
};

// What IndexFolder needs besides its own arguments.
struct IndexContext {
    FileSystem& fs;
    Dialogs& dialogs;     // the Abort/Retry/Ignore box for errors of no known kind
    EventYield& yield;    // at each folder, every 50th file line, after each subfolder
    CaptionSink& status;  // lblVer: "Indexing: " and the folder
    const std::atomic<bool>&
        stop;           // the refresh's stop request: polled after each subfolder, never cleared
    QString& problems;  // IndexProblems: one line ending in CR LF per entry not listed well
    const CodePage& codePage;  // the listing's encoding: CodePage::utf8(), or the 8-bit page
    const Locale& locale;
    std::int64_t filesListed = 0;  // the file lines written, added to by each walk
    // Threads that read folders at once (fs must then be safe to call from several); with 1 the
    // walk reads each folder itself as it comes to it. The listing and the problems are the same
    // for every number.
    int threads = 1;
    WalkStats* stats = nullptr;  // filled in when given
};

// Threads for a walk: one a processor, less leaveFree (at least one).
int defaultWalkThreads(int leaveFree = 0);

// Walks the folder tree at folder and appends it to output, block by block, in the listing
// layout: depth first, each folder's block before its subfolders', names in the file system's
// own order. folder gets a "/" at its end when it lacks one; a folder of fewer than 3
// characters then writes nothing.
//
// Left out: hidden entries (the name begins with "."), system entries (neither a regular file
// nor a folder) and files named "pagefile.sys". A symbolic link to a folder is neither walked
// nor listed, a link to a regular file is listed as that file, a link that leads nowhere is not
// listed. A name that the listing's encoding cannot hold (in UTF-8: bytes that are not UTF-8;
// or a line break) is written with "?" in place of each such character and named in problems; such
// a folder is not walked and such a file is listed without its size and date ("n/a"). A name that
// holds a marker by which the reader tells the kinds of line apart (a file line with any of them, a
// folder with "Volume:" or "Directory:") would be read as another line, and the hits after it under
// a wrong folder or volume: such an entry is named in problems and left out, a folder with its
// tree. Entries that vanish meanwhile, or that cannot be reached, are named in problems; any other
// error of an entry asks Abort (leave this folder), Retry (the failed step again) or Ignore (go
// on without it). An error of the output is no entry's: the walk ends (Unwritten) unasked.
WalkEnd IndexFolder(IndexContext& ctx, QString& folder, ByteSink& output, const QString& volume);

}  // namespace brindle
