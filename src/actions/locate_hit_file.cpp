#include "actions/locate_hit_file.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/dialogs.h"
#include "platform/file_rules.h"

namespace brindle {

namespace {

// A path here has no drive prefix ("C:" elsewhere): the Folder column holds the whole folder.
constexpr qsizetype kDrivePrefixLength = 0;
// The characters of a name that a listing keeps.
constexpr std::size_t kKeptNameLength = 65;

bool hasNul(const QString& text) { return text.contains(QChar(u'\0')); }

// The longest run of characters in pattern without a wildcard, in the file system's bytes.
qsizetype longestLiteral(const QString& pattern) {
    qsizetype longest = 0;
    for (const QString& part : pattern.split(u'*')) {
        for (const QString& piece : part.split(u'?'))
            longest = std::max(longest, QFile::encodeName(piece).size());
    }
    return longest;
}

}  // namespace

QString rebuildHitFolder(const QString& locationPath, const QString& folderColumn) {
    const qsizetype drop = std::max<qsizetype>(0, locationPath.size() - kDrivePrefixLength);
    if (drop >= folderColumn.size()) return locationPath;
    return locationPath + folderColumn.sliced(drop);
}

QString cleanHitName(const QString& nameColumn) {
    QString name = nameColumn;
    name.remove(QStringLiteral("..\\"));
    name.remove(QStringLiteral("../"));
    return name;
}

bool matchesFilePattern(QStringView pattern, QStringView name) {
    const QList<uint> p = pattern.toUcs4();
    const QList<uint> n = name.toUcs4();
    // Greedy match with one backtrack point, the last "*" seen: linear for the usual patterns.
    qsizetype pi = 0, ni = 0, starP = -1, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (starP >= 0) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*') ++pi;
    return pi == p.size();
}

namespace {

// Why a folder's files could not be looked at.
enum class FindFailure {
    None,
    BadFileName,  // the path cannot name a file here: a NUL byte, a name or path too long
    Other,        // any other error of the file system; errorNumber and errorText tell it
};

struct FirstFile {
    QString name;  // empty when nothing matched
    FindFailure failure = FindFailure::None;
    int errorNumber = 0;
    QString errorText;
};

FirstFile failed(FindFailure failure, int number) {
    FirstFile out;
    out.failure = failure;
    out.errorNumber = number;
    out.errorText = FsError{number}.description();
    return out;
}

// Whether the path folder + name is an ordinary file. The path is split at its last separator
// as the system would split it, so that a folder without its trailing separator names the same
// entry as the joined text does.
bool isOrdinaryFileAt(FileSystem& fs, const QString& folder, const QString& name) {
    const QByteArray path = QFile::encodeName(folder + name);
    const qsizetype cut = path.lastIndexOf('/') + 1;
    const QByteArray leaf = path.sliced(cut);
    if (leaf.isEmpty() || !isOrdinaryFileName(QFile::decodeName(leaf))) return false;
    const std::string parent = cut > 0 ? path.first(cut).toStdString() : std::string("./");
    EntryStatus status;
    return !fs.stat(parent, leaf.toStdString(), status) && status.type == EntryType::File;
}

// The first ordinary file of folder, in the file system's own order, whose name matches. A
// folder that does not exist is no match, not a failure. A read error after a match still
// gives the match, as it would have been reached before the error.
template <typename Matches>
FirstFile firstFileWhere(FileSystem& fs, const QString& folder, Matches matches) {
    if (folder.isEmpty()) return {};
    std::string encoded = QFile::encodeName(folder).toStdString();
    if (!encoded.ends_with('/')) encoded += '/';
    FolderEntries entries;
    const FsError error = fs.listFolder(encoded, entries);
    if (error && entries.empty()) {
        if (error.kind() == FsError::Kind::NotFound) return {};
        if (error.code == ENAMETOOLONG) return failed(FindFailure::BadFileName, error.code);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view bytes = entries.name(i);
        if (bytes.starts_with('.')) continue;
        const QString name = QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
        if (!matches(name)) continue;
        if (!isOrdinaryFileAt(fs, folder, name)) continue;
        FirstFile out;
        out.name = name;
        return out;
    }
    if (error) return failed(FindFailure::Other, error.code);
    return {};
}

// The first ordinary file of folder whose name matches namePattern.
FirstFile findFirstFile(FileSystem& fs, const QString& folder, const QString& namePattern) {
    if (hasNul(folder) || hasNul(namePattern)) return failed(FindFailure::BadFileName, EINVAL);
    // No entry can have a name longer than the file system allows, and the system refuses such
    // a name in a path: the pattern cannot name a file.
    if (longestLiteral(namePattern) > NAME_MAX)
        return failed(FindFailure::BadFileName, ENAMETOOLONG);
    return firstFileWhere(
        fs, folder, [&](const QString& name) { return matchesFilePattern(namePattern, name); });
}

// The first ordinary file of folder whose name begins with prefix, compared exactly.
FirstFile findFirstFileBeginningWith(FileSystem& fs, const QString& folder, const QString& prefix) {
    if (hasNul(folder) || hasNul(prefix)) return failed(FindFailure::BadFileName, EINVAL);
    // A name holds no separator: one that does would lead out of the folder.
    if (prefix.contains(u'/')) return failed(FindFailure::BadFileName, EINVAL);
    if (QFile::encodeName(prefix).size() > NAME_MAX)
        return failed(FindFailure::BadFileName, ENAMETOOLONG);
    return firstFileWhere(fs, folder, [&](const QString& name) { return name.startsWith(prefix); });
}

}  // namespace

namespace {

LocatedFile missed(LocatedFile::Miss why, const QString& lookedFor = {}) {
    return {{}, {}, why, lookedFor};
}

}  // namespace

LocatedFile LocateHitFile(const std::optional<HitRow>& row, const LocationTable& locations,
                          Dialogs& dialogs, FileSystem& fs) {
    using Miss = LocatedFile::Miss;
    if (!row) return missed(Miss::NoRow);
    // The folder looked at may be unmounted once the lookup is done.
    struct Release {
        FileSystem& fs;
        ~Release() { fs.release(); }
    } release{fs};
    const Location* location = nullptr;
    for (const Location& candidate : locations.rows) {
        if (candidate.description == row->volume) {
            location = &candidate;
            break;
        }
    }
    if (!location) return missed(Miss::NotLocal);
    const QString folder = rebuildHitFolder(location->path, row->folder);
    FirstFile first;
    QString name = row->name;
    if (row->exactName) {
        // The listing keeps a name's first 65 characters: a name of that many may be longer.
        if (name.toStdU32String().size() < kKeptNameLength) {
            if (hasNul(name) || name.contains(u'/'))
                first = failed(FindFailure::BadFileName, EINVAL);
            else if (isOrdinaryFileAt(fs, folder, name))
                first.name = name;
        } else {
            first = findFirstFileBeginningWith(fs, folder, name);
        }
        // A name that was not UTF-8 on disk is listed with "?" for what could not be written.
        if (first.failure == FindFailure::None && first.name.isEmpty() && name.contains(u'?'))
            first = findFirstFile(fs, folder, name + u'*');
    } else {
        name = cleanHitName(row->name);
        first = findFirstFile(fs, folder, name + u'*');
    }
    switch (first.failure) {
        case FindFailure::None:
            if (first.name.isEmpty()) return missed(Miss::Gone, folder + name);
            return {folder, first.name, Miss::None, {}};
        case FindFailure::BadFileName:
            dialogs.warning(hit_action_text::kBadFileName.toString() + folder + name +
                            hit_action_text::kBadFileNameHint.toString());
            return missed(Miss::Reported);
        case FindFailure::Other:
            dialogs.warning(hit_action_text::kLaunchError.toString() +
                            QString::number(first.errorNumber) + u' ' + first.errorText);
            return missed(Miss::Reported);
    }
    return missed(Miss::Reported);
}

}  // namespace brindle
