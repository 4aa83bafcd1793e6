#pragma once

#include <QString>
#include <QStringView>
#include <atomic>
#include <functional>
#include <optional>

namespace brindle {

class WriteCalls;

// The events an unpacking raises while it runs, in the order of its work. The main window
// turns them into messages, bar moves and yields (see ArchiveEventHandler).
class ArchiveEvents {
public:
    virtual ~ArchiveEvents() = default;
    // One entry, or the whole archive, could not be unpacked; text is archiveErrorText(number)
    // followed by what it concerns.
    virtual void error(int number, const QString& text) = 0;
    // percentDone runs from 0 to 100 over the bytes to be written.
    virtual void progress(double percentDone) = 0;
    // A point between entries where the user interface may run.
    virtual void yield() = 0;
};

// The unpacker's error numbers; archiveErrorText gives the description of each.
namespace archive_error {
inline constexpr int kUnreadable = 1;      // not a zip archive, or its directory is damaged
inline constexpr int kUnsafeName = 2;      // absolute, or leads out of the folder through ".."
inline constexpr int kNotAFile = 3;        // a symbolic link or another special entry
inline constexpr int kTooLarge = 4;        // would unpack to far more than the archive's size
inline constexpr int kNoSpace = 5;         // would not fit into the free space of the folder
inline constexpr int kUnsupported = 6;     // encrypted, or compressed by an unknown method
inline constexpr int kDamaged = 7;         // data or checksum wrong, or longer than declared
inline constexpr int kCannotWrite = 8;     // the file or its folder cannot be written
inline constexpr int kTooManyEntries = 9;  // more entries than any listing archive holds
}  // namespace archive_error

QString archiveErrorText(int number);

// Bounds that keep a hostile archive (a "zip bomb") from filling the disk or taking minutes. The
// archive is refused before anything is written when it holds more than maxEntries entries, or
// when its entries would unpack to more than maxExpansion times the archive's size (and more than
// minAllowance), or to more than the folder's free space.
struct UnpackLimits {
    double maxExpansion = 100;
    qint64 minAllowance = qint64(64) << 20;
    qint64 maxEntries = 10000;
    // Asks the unpacking to stop (Cancel, a quit, a signal); polled between entries and blocks.
    std::atomic<bool>* stop = nullptr;
    // The free bytes of a folder; the file system's figure when not set.
    std::function<qint64(const QString& folder)> freeSpace;
    // The calls that write the files; the system's when not set (tests fail one of them).
    WriteCalls* writeCalls = nullptr;
};

struct UnpackResult {
    bool started = false;  // false: the destination folder could not be made
    bool stopped = false;  // the stop request ended it: every file is as it was
    int filesWritten = 0;
    int errors = 0;  // error events raised
};

// Extracts every entry of the zip archive into folder, keeping the folders stored in the archive
// below it. It is all or nothing: every entry is judged first, and one that would land outside
// folder, a link, a special entry or one that cannot be unpacked refuses the whole archive (each
// such entry is reported through the error event). Then each file is written beside its target as
// target + ".tmp"; only when every one is complete, with its checksum holding, are they renamed
// over their targets. A failure or a stop before that point leaves every file as it was, with no
// temporary file or new folder.
UnpackResult unpackArchive(const QString& archivePath, const QString& folder, ArchiveEvents& events,
                           const UnpackLimits& limits = {});

// The path below the destination folder that an entry name stands for, with "/" between its
// parts and without empty or "." parts; nullopt when the name is refused: empty, absolute (a
// leading separator or a drive letter), or with a ".." part. A backslash separates parts like a
// slash does, since archives made on Windows use it so. An entry that names only a folder (ends
// with a separator) gives its folder path, which may be empty for "./".
std::optional<QString> entryTargetPath(QStringView entryName);

}  // namespace brindle
