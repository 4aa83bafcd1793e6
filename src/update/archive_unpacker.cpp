/*
 * Unpacks a zip archive into a folder in two passes over its entries. plan() checks names, types
 * and sizes and leaves a list of what to write; writeAll() extracts each listed file to a
 * temporary one, and putInPlace() renames those to their final names. discardAll() takes back
 * temporary files and new folders when a step fails or a stop is asked for. The steps share one
 * result, which counts errors and remembers a stop, and they must run in this order, since the
 * later ones rely on the list and total that plan() made.
 */
#include "update/archive_unpacker.h"

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include "platform/atomic_file.h"

namespace brindle {

namespace {

// The most that one read asks for, and so the most that is unpacked between two looks at the stop
// flag.
constexpr qint64 kBlock = 64 * 1024;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
// Closes an entry on the early returns, where the result of closing no longer matters; extract()
// closes by hand at the end because it needs the code.
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The text belongs to the error object, so it is copied into a QString before zip_error_fini()
// releases it.
QString libzipText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

struct PlannedEntry {
    zip_uint64_t index;
    QString name;    // as stored, for messages
    QString target;  // below the folder
    bool folder;
    // The unpacked size the archive declares, which extract() holds the data to; 0 for a folder.
    qint64 size;
};

// Good for one run: the totals, the lists and the result build up and are not reset.
class Unpacking {
public:
    Unpacking(const QString& archive, const QString& folder, ArchiveEvents& events,
              const UnpackLimits& limits)
        : archive_(archive), folder_(folder), events_(events), limits_(limits) {
        // Targets are appended to folder_ by plain concatenation, so it has to end in a slash.
        if (!folder_.endsWith(u'/')) folder_ += u'/';
    }

    UnpackResult operator()() {
        // The one return that leaves started false. Later failures, an unreadable archive among
        // them, return with started true and show in errors.
        if (!QDir().mkpath(folder_)) return result_;
        result_.started = true;

        int code = 0;
        std::unique_ptr<zip_t, ZipCloser> zip(
            zip_open(QFile::encodeName(archive_).constData(), ZIP_RDONLY, &code));
        if (!zip) {
            fail(archive_error::kUnreadable, archive_ + QStringLiteral(": ") + libzipText(code));
            return result_;
        }
        // Borrowed for the other methods; the local unique_ptr owns the handle, so zip_ is valid
        // only until this call returns.
        zip_ = zip.get();
        // All or nothing: every entry is judged, then every file is written beside its target,
        // and only when all of them are whole are they put in place.
        if (!plan() || !writeAll() || stopped()) {
            discardAll();
            return result_;
        }
        // The stop flag is not looked at from here on, as a stop between two renames would leave
        // old and new files mixed.
        if (!putInPlace()) {
            discardAll();
            return result_;
        }
        // Archives with nothing but folders or empty files report no progress while they are
        // written; this brings them to 100 too.
        events_.progress(100);
        return result_;
    }

private:
    // Once asked, the unpacking ends at its next block; nothing written is put in place.
    bool stopped() {
        // The answer is kept in the result, so a stop once seen holds even if the flag is cleared
        // afterwards. Without a flag the unpacking cannot be stopped.
        if (limits_.stop && limits_.stop->load()) result_.stopped = true;
        return result_.stopped;
    }

    // Counts and reports the error but does not end anything: the caller decides whether to go on,
    // and plan() reads the count as its verdict.
    void fail(int number, const QString& what) {
        ++result_.errors;
        events_.error(number, archiveErrorText(number) + QStringLiteral(": ") + what);
    }

    // Looks at every entry before anything is written: refused entries are reported, and the
    // whole archive is refused when what it would write cannot be right.
    bool plan() {
        const zip_int64_t count = zip_get_num_entries(zip_, 0);
        // Tested before the loop, so an oversized archive is refused without looking at its
        // entries.
        if (count > limits_.maxEntries) {
            fail(archive_error::kTooManyEntries,
                 QStringLiteral("%1 entries, at most %2").arg(count).arg(limits_.maxEntries));
            return false;
        }
        for (zip_int64_t i = 0; i < count; ++i) {
            if (stopped()) return false;
            zip_stat_t st;
            if (zip_stat_index(zip_, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
                // The entry has no usable name, so its position stands in for it, counted from 1.
                // The loop continues after a refusal so that one run reports all the refused
                // entries.
                fail(archive_error::kUnreadable, QStringLiteral("entry %1").arg(i + 1));
                continue;
            }
            const QString name = QString::fromUtf8(st.name);
            const std::optional<QString> target = entryTargetPath(name);
            if (!target) {
                fail(archive_error::kUnsafeName, name);
                continue;
            }
            // For entries made on Unix, the upper 16 bits of the attributes hold the file mode. A
            // symbolic link with attributes 0xA1FF0000 gives 0xA1FF, and masked with S_IFMT
            // 0xA000, which is neither a regular file nor a folder, so it is refused. Type 0 means
            // that no type was recorded and passes.
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(zip_, zip_uint64_t(i), 0, &system, &attributes) ==
                    0 &&
                system == ZIP_OPSYS_UNIX) {
                const auto type = (attributes >> 16) & S_IFMT;
                if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                    fail(archive_error::kNotAFile, name);
                    continue;
                }
            }
            // A zip marks a folder by the slash at the end of its name. This is read from the
            // stored name because entryTargetPath() drops that slash.
            const bool folder = name.endsWith(u'/') || name.endsWith(u'\\');
            if (folder) {
                // An empty target, as from "./", is the data folder itself, which already exists.
                if (!target->isEmpty()) planned_.append({zip_uint64_t(i), name, *target, true, 0});
                continue;
            }
            // A name such as "." comes down to nothing and leaves no file name to write to.
            if (target->isEmpty()) {
                fail(archive_error::kUnsafeName, name);
                continue;
            }
            // The 0 asks whether the method can be decompressed, not whether it can be compressed.
            if (st.encryption_method != ZIP_EM_NONE ||
                !zip_compression_method_supported(st.comp_method, 0)) {
                fail(archive_error::kUnsupported, name);
                continue;
            }
            // A missing size becomes -1, and one beyond the range of qint64 turns negative in the
            // cast, so the one test below refuses both.
            const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : -1;
            if (size < 0) {
                fail(archive_error::kUnreadable, name);
                continue;
            }
            planned_.append({zip_uint64_t(i), name, *target, false, size});
        }
        if (result_.errors > 0) return false;
        // Runs before the sizes are added up, so that a file stored twice counts once, with the
        // size that will be written.
        if (!keepLastOfEachName()) return false;
        const qint64 archiveSize = QFileInfo(archive_).size();
        // Once a sum overflows, the addition is skipped for the remaining entries and total_ is
        // meaningless, which is why the message then names the qint64 maximum instead.
        bool overflow = false;
        for (const PlannedEntry& entry : planned_)
            overflow = overflow || __builtin_add_overflow(total_, entry.size, &total_);
        // The larger of the two bounds holds, so small archives are not refused for compressing
        // well. With a minAllowance of 1,000,000 and a maxExpansion of 100, an archive of 2,000
        // bytes may unpack to 1,000,000 bytes and one of 50,000 bytes to 5,000,000.
        const double allowed =
            std::max(double(limits_.minAllowance), double(archiveSize) * limits_.maxExpansion);
        if (overflow || double(total_) > allowed) {
            fail(archive_error::kTooLarge,
                 overflow ? QStringLiteral("more than %1 bytes from an archive of %2")
                                .arg(std::numeric_limits<qint64>::max())
                                .arg(archiveSize)
                          : QStringLiteral("%1 bytes from an archive of %2")
                                .arg(total_)
                                .arg(archiveSize));
            return false;
        }
        // Files about to be replaced are not credited, because they still exist while the new ones
        // are written beside them. A negative answer means the free space is unknown and does not
        // block the unpacking.
        const qint64 free =
            limits_.freeSpace ? limits_.freeSpace(folder_) : QStorageInfo(folder_).bytesAvailable();
        if (free >= 0 && total_ > free) {
            fail(archive_error::kNoSpace, QStringLiteral("%1 bytes needed, %2 free in %3")
                                              .arg(total_)
                                              .arg(free)
                                              .arg(folder_));
            return false;
        }
        return true;
    }

    // An entry stored twice (say "a" and "./a") is written once, with its last content; a name
    // that is a file in one entry and a folder in another makes the archive unusable.
    bool keepLastOfEachName() {
        QSet<QString> seen, folders;
        QList<PlannedEntry> kept;
        // Walked from the end, so the first file met under a name is the last one stored;
        // prepending restores the archive's order.
        for (auto it = planned_.crbegin(); it != planned_.crend(); ++it) {
            if (it->folder) folders.insert(it->target);
            // Notes each parent as a folder too, since an archive need not list them: "a/b/c" is
            // cut at 3 and then at 1, which adds "a/b" and "a".
            for (qsizetype cut = it->target.lastIndexOf(u'/'); cut > 0;
                 cut = it->target.lastIndexOf(u'/', cut - 1))
                folders.insert(it->target.left(cut));
            if (it->folder || !seen.contains(it->target)) kept.prepend(*it);
            seen.insert(it->target);
        }
        planned_ = kept;
        for (const PlannedEntry& entry : planned_)
            if (!entry.folder && folders.contains(entry.target))
                fail(archive_error::kCannotWrite,
                     entry.name + QStringLiteral(": a folder of the archive has the same name"));
        return result_.errors == 0;
    }

    // Makes folder (below the data folder) and its missing parents, noting those it made so
    // that a failed unpacking can take them away again.
    bool makeFolder(const QString& folder) {
        // Collected before mkpath(), after which nothing would be missing. For "a/b/c" with only
        // "a" present the list is "a/b/c", "a/b"; a path without a slash left becomes empty and
        // ends the loop.
        QStringList missing;
        for (QString at = folder; !at.isEmpty() && !QFileInfo::exists(folder_ + at);
             at = at.left(std::max<qsizetype>(at.lastIndexOf(u'/'), 0)))
            missing.append(at);
        if (!QDir().mkpath(folder_ + folder)) return false;
        made_.append(missing);
        return true;
    }

    bool writeAll() {
        for (const PlannedEntry& entry : planned_) {
            if (entry.folder) {
                if (!makeFolder(entry.target)) {
                    fail(archive_error::kCannotWrite, entry.name);
                    return false;
                }
            } else if (!extract(entry)) {
                return false;
            }
            events_.yield();
            // Looked at right after the yield, so that a stop asked for during it takes effect
            // before the next entry is begun.
            if (stopped()) return false;
        }
        return true;
    }

    // Every file is whole beside its target: the renames are all that is left. A name of the
    // archive may be another one's temporary name ("a" and "a.tmp"), so shorter names go first.
    bool putInPlace() {
        // With "a" and "a.tmp", "a" goes first and its temporary file is renamed away; the other
        // way round, the entry "a.tmp" would land on that temporary file and its content would end
        // up in "a".
        std::stable_sort(ready_.begin(), ready_.end(), [](const Ready& a, const Ready& b) {
            return a.entry->target.size() < b.entry->target.size();
        });
        for (Ready& r : ready_) {
            if (const FsError e = r.file->commit()) {
                fail(archive_error::kCannotWrite,
                     r.entry->name + QStringLiteral(": ") + e.description());
                return false;  // the files not put in place remove their temporary files
            }
            // Counted per rename, so after a failed commit the result still tells how many files
            // were already replaced.
            ++result_.filesWritten;
        }
        ready_.clear();
        return true;
    }

    void discardAll() {
        // The temporary files go first, as rmdir() removes only empty folders. A folder's path is
        // longer than its parent's, so sorting by length empties the parents in time; a folder
        // that still holds something stays.
        ready_.clear();
        // Deepest first, and only when still empty.
        std::sort(made_.begin(), made_.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& folder : made_) QDir(folder_).rmdir(folder);
        made_.clear();
    }

    // Unpacks one file beside its target and queues it in ready_. When it returns false, the error
    // has been reported or the stop noted, and the whole unpacking ends.
    bool extract(const PlannedEntry& entry) {
        const QString target = folder_ + entry.target;
        const qsizetype cut = entry.target.lastIndexOf(u'/');
        if (cut > 0 && !makeFolder(entry.target.left(cut))) {
            fail(archive_error::kCannotWrite, entry.name);
            return false;
        }
        // Found now rather than at the rename, when other files may be in place already.
        if (const QFileInfo info(target); info.isDir() && !info.isSymLink()) {
            fail(archive_error::kCannotWrite,
                 entry.name + QStringLiteral(": ") + FsError{EISDIR}.description());
            return false;
        }
        std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(zip_, entry.index, 0));
        if (!in) {
            fail(archive_error::kDamaged,
                 entry.name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(zip_)));
            return false;
        }
        // On the heap, so that ready_ can be sorted by moving pointers while the open file stays
        // where it is.
        auto file = std::make_unique<AtomicFile>(limits_.writeCalls ? *limits_.writeCalls
                                                                    : WriteCalls::system());
        AtomicFile& out = *file;
        if (const FsError e = out.open(target)) {
            fail(archive_error::kCannotWrite, entry.name + QStringLiteral(": ") + e.description());
            return false;
        }
        // Returns false so that a failing step can report, drop the temporary file and leave
        // extract() in one statement.
        auto discard = [&](int number, const QString& why) {
            out.discard();
            fail(number, entry.name + QStringLiteral(": ") + why);
            return false;
        };

        // One byte more than declared is asked for, so that an entry longer than its header
        // says is caught rather than written on.
        buffer_.resize(kBlock + 1);
        qint64 written = 0;
        for (;;) {
            if (stopped()) {
                out.discard();
                return false;
            }
            // For 100,000 declared bytes, full reads ask for 65,536 and then 34,465, one more than
            // the 34,464 left. At the declared end it still asks for 1 byte, so want never reaches
            // 0 and the loop ends on the entry's real end.
            const qint64 want = std::min(kBlock, entry.size - written + 1);
            const zip_int64_t n = zip_fread(in.get(), buffer_.data(), zip_uint64_t(want));
            if (n < 0)
                return discard(archive_error::kDamaged,
                               QString::fromUtf8(zip_file_strerror(in.get())));
            if (n == 0) break;
            if (written + n > entry.size)
                return discard(archive_error::kDamaged, QStringLiteral("longer than declared"));
            out.pending().append(buffer_.data(), std::size_t(n));
            if (out.wantsFlush())
                if (const FsError e = out.flush())
                    return discard(archive_error::kCannotWrite, e.description());
            written += n;
            // written belongs to this entry, done_ to all files so far: 50 of 200 bytes in total
            // show as 25 percent.
            done_ += n;
            if (total_ > 0) events_.progress(double(done_) * 100.0 / double(total_));
        }
        if (written != entry.size)
            return discard(archive_error::kDamaged, QStringLiteral("shorter than declared"));
        // The checksum is compared when the entry has been read to its end; a mismatch shows in
        // the read above or here.
        if (const int code = zip_fclose(in.release()); code != 0)
            return discard(archive_error::kDamaged, libzipText(code));
        if (const FsError e = out.prepare()) {
            fail(archive_error::kCannotWrite, entry.name + QStringLiteral(": ") + e.description());
            return false;
        }
        // Only files that are complete and prepared get here, so putInPlace() has nothing left to
        // do but commit them.
        ready_.push_back({&entry, std::move(file)});
        return true;
    }

    struct Ready {
        // Points into planned_, which must not change once writeAll() has begun.
        const PlannedEntry* entry;
        std::unique_ptr<AtomicFile> file;
    };

    QString archive_;
    QString folder_;
    ArchiveEvents& events_;
    // Held by reference, as events_ is: both must outlive the run.
    const UnpackLimits& limits_;
    zip_t* zip_ = nullptr;
    QList<PlannedEntry> planned_;
    std::vector<Ready> ready_;  // written and durable, waiting for the rename
    QStringList made_;          // folders this unpacking made, below the data folder
    // The sum of the declared sizes, set by plan(); progress is measured against it.
    qint64 total_ = 0;
    qint64 done_ = 0;
    std::vector<char> buffer_;
    UnpackResult result_;
};

// Matches "C:" and also "C:x", which Windows reads as a path on that drive. Only ASCII letters
// count as drives.
bool isDriveLetterPrefix(QStringView part) {
    return part.size() >= 2 && part[1] == u':' && part[0].isLetter() && part[0].unicode() < 128;
}

}  // namespace

QString archiveErrorText(int number) {
    switch (number) {
        case archive_error::kUnreadable:
            return QStringLiteral("The archive cannot be read");
        case archive_error::kUnsafeName:
            return QStringLiteral("Entry refused, its name leads outside the data folder");
        case archive_error::kNotAFile:
            return QStringLiteral("Entry refused, it is a link or a special file");
        case archive_error::kTooLarge:
            return QStringLiteral("Archive refused, it would unpack to far more than its size");
        case archive_error::kNoSpace:
            return QStringLiteral("Archive refused, there is not enough free space for it");
        case archive_error::kUnsupported:
            return QStringLiteral("Entry cannot be unpacked (encrypted or unknown compression)");
        case archive_error::kDamaged:
            return QStringLiteral("Entry is damaged");
        case archive_error::kCannotWrite:
            return QStringLiteral("Entry cannot be written");
        case archive_error::kTooManyEntries:
            return QStringLiteral("Archive refused, it holds too many entries");
    }
    // A number without a text of its own still gives a readable message.
    return QStringLiteral("Unknown error %1").arg(number);
}

// Backslashes are turned first, so "\x" is refused as absolute just like "/x". "dir\.\sub//x"
// becomes "dir/sub/x", while "a/../b" is refused although it would stay inside. An empty result is
// not a refusal: it names the data folder itself, and the caller must handle it.
std::optional<QString> entryTargetPath(QStringView entryName) {
    if (entryName.isEmpty()) return std::nullopt;
    QString name = entryName.toString();
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/')) return std::nullopt;
    QStringList kept;
    for (QStringView part : QStringView(name).split(u'/')) {
        if (part.isEmpty() || part == u".") continue;
        // A drive prefix is looked for until a part has been kept, so "./C:/x" is refused as well,
        // while "a/C:" passes.
        if (part == u".." || (kept.isEmpty() && isDriveLetterPrefix(part))) return std::nullopt;
        kept.append(part.toString());
    }
    return kept.join(u'/');
}

UnpackResult unpackArchive(const QString& archivePath, const QString& folder, ArchiveEvents& events,
                           const UnpackLimits& limits) {
    return Unpacking(archivePath, folder, events, limits)();
}

}  // namespace brindle
