#include "actions/locate_hit_file.h"

#include <dirent.h>

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/dialogs.h"
#include "platform/file_rules.h"

namespace brindle {

namespace {

// A path here has no drive prefix ("C:" elsewhere): the Folder column holds the whole folder.
constexpr qsizetype kDrivePrefixLength = 0;
// The characters of a name that a listing keeps.
constexpr std::size_t kKeptNameLength = 65;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool hasNul(const QString& text) { return text.contains(QChar(u'\0')); }

FirstFile failed(FindFailure failure, int number) {
    FirstFile out;
    out.failure = failure;
    out.errorNumber = number;
    out.errorText = QString::fromLocal8Bit(std::strerror(number));
    return out;
}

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

template <typename Matches>
FirstFile firstFileWhere(const QString& folder, Matches matches) {
    if (folder.isEmpty()) return {};
    const QByteArray encoded = QFile::encodeName(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(encoded.constData()));
    if (!dir) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return {};
        if (error == ENAMETOOLONG) return failed(FindFailure::BadFileName, error);
        return failed(FindFailure::Other, error);
    }
    while (true) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) return failed(FindFailure::Other, errno);
            return {};
        }
        if (entry->d_name[0] == '.') continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!matches(name)) continue;
        if (!isOrdinaryFile(folder + name)) continue;
        FirstFile out;
        out.name = name;
        return out;
    }
}

}  // namespace

FirstFile findFirstFile(const QString& folder, const QString& namePattern) {
    if (hasNul(folder) || hasNul(namePattern)) return failed(FindFailure::BadFileName, EINVAL);
    // No entry can have a name longer than the file system allows, and the system refuses such
    // a name in a path: the pattern cannot name a file.
    if (longestLiteral(namePattern) > NAME_MAX)
        return failed(FindFailure::BadFileName, ENAMETOOLONG);
    return firstFileWhere(
        folder, [&](const QString& name) { return matchesFilePattern(namePattern, name); });
}

FirstFile findFirstFileBeginningWith(const QString& folder, const QString& prefix) {
    if (hasNul(folder) || hasNul(prefix)) return failed(FindFailure::BadFileName, EINVAL);
    // A name holds no separator: one that does would lead out of the folder.
    if (prefix.contains(u'/')) return failed(FindFailure::BadFileName, EINVAL);
    if (QFile::encodeName(prefix).size() > NAME_MAX)
        return failed(FindFailure::BadFileName, ENAMETOOLONG);
    return firstFileWhere(folder, [&](const QString& name) { return name.startsWith(prefix); });
}

namespace {

LocatedFile missed(LocatedFile::Miss why, const QString& lookedFor = {}) {
    return {{}, {}, why, lookedFor};
}

}  // namespace

LocatedFile LocateHitFile(const std::optional<HitRow>& row, const LocationTable& locations,
                          Dialogs& dialogs) {
    using Miss = LocatedFile::Miss;
    if (!row) return missed(Miss::NoRow);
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
            else if (!name.startsWith(u'.') && isOrdinaryFile(folder + name))
                first.name = name;
        } else {
            first = findFirstFileBeginningWith(folder, name);
        }
        // A name that was not UTF-8 on disk is listed with "?" for what could not be written.
        if (first.failure == FindFailure::None && first.name.isEmpty() && name.contains(u'?'))
            first = findFirstFile(folder, name + u'*');
    } else {
        name = cleanHitName(row->name);
        first = findFirstFile(folder, name + u'*');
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
