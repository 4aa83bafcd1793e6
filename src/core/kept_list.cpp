/*
 * Takes an archive from memory to disk in stages, each of which can end the run with a reason in
 * problem. The name is checked before any path is built from it, then the bytes go through a
 * scratch folder and the unpacker, and only then are the targets in the folder looked at and
 * replaced. The listing goes in before the archive.
 */
#include "core/kept_list.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/atomic_file.h"
#include "platform/output_file.h"
#include "update/archive_unpacker.h"

namespace brindle {

namespace {

// The suffix is compared with case, so "Music.ZIP" is refused; cutting four characters off the
// name later relies on this check.
bool isPlainArchiveName(const QString& name) {
    if (!name.endsWith(QLatin1String(".zip")) || name.size() <= 4 || name.startsWith(u'.'))
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20) return false;
    // Refuses ".." anywhere, so "a..zip" fails too.
    return !name.contains(QLatin1String(".."));
}

// The unpacker's events, kept for the report; nothing waits on them.
class Recorded : public ArchiveEvents {
public:
    void error(int, const QString& text) override {
        // Only the first error is kept, as the report has room for one text.
        if (first.isEmpty()) first = text;
    }
    void progress(double) override {}
    void yield() override {}
    QString first;
};

}  // namespace

KeptList keepReceivedList(const QString& archiveName, const QByteArray& archive,
                          const QString& folder) {
    KeptList result;
    if (!isPlainArchiveName(archiveName)) {
        result.problem = QStringLiteral("its name is not a plain archive name");
        return result;
    }
    const QString dir = QDir(folder).absolutePath() + u'/';
    QDir().mkpath(dir);
    // Made inside the target folder, so the listing starts out on the same file system as its
    // target.
    QTemporaryDir scratch(dir + QStringLiteral(".brindle-received-XXXXXX"));
    if (!scratch.isValid()) {
        result.problem = QStringLiteral("cannot write into ") + dir;
        return result;
    }
    const QString received = scratch.filePath(QStringLiteral("received.zip"));
    {
        // The block closes the file, and so flushes it, before the unpacker opens it by name.
        QFile f(received);
        if (!f.open(QIODevice::WriteOnly) || f.write(archive) != archive.size()) {
            result.problem = QStringLiteral("cannot write into ") + dir;
            return result;
        }
    }
    const QString unpacked = scratch.filePath(QStringLiteral("unpacked"));
    Recorded events;
    const UnpackResult unpack = unpackArchive(received, unpacked, events);
    // One error refuses the whole archive, even if the listing itself came out.
    if (!unpack.started || unpack.errors > 0) {
        result.problem =
            events.first.isEmpty() ? QStringLiteral("it cannot be unpacked") : events.first;
        return result;
    }
    // Only the listing the list's name announces is kept: NAME.txt for NAME.zip. Whatever
    // else the archive holds stays in the scratch folder, and goes with it.
    const QString listingName = archiveName.chopped(4) + QStringLiteral(".txt");
    // For Music.zip this is Music.txt at the top of the unpacked tree; a copy in a subfolder does
    // not count.
    const QFileInfo listing(unpacked + u'/' + listingName);
    // isFile follows links, so a link needs its own test.
    if (!listing.isFile() || listing.isSymLink()) {
        result.problem = QStringLiteral("it holds no listing ") + listingName;
        return result;
    }
    // A file of the folder is replaced only when an earlier copy of this list wrote it: its
    // archive lies beside it.
    const QString target = dir + listingName, archiveTarget = dir + archiveName;
    // exists is false for a link whose target is gone; isSymLink still finds the name taken.
    const bool listingThere = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    const bool archiveThere =
        QFileInfo::exists(archiveTarget) || QFileInfo(archiveTarget).isSymLink();
    // Both absent is a first copy and both present a newer one; Music.txt without Music.zip, or
    // the reverse, is refused.
    if (listingThere != archiveThere) {
        result.problem = (listingThere ? target : archiveTarget) +
                         QStringLiteral(" is not from a list received before and is left as it is");
        return result;
    }
    if (const FsError error = replaceFile(listing.filePath(), target)) {
        result.problem = error.description();
        return result;
    }
    result.listings.append(target);
    result.archivePath = dir + archiveName;
    if (const FsError error = writeFileAtomically(
            result.archivePath, std::string_view(archive.constData(), archive.size()))) {
        result.problem = error.description();
        result.archivePath.clear();
        return result;
    }
    // Set only once both files are in place.
    result.kept = true;
    return result;
}

}  // namespace brindle
