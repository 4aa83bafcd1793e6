#include "core/kept_list.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/atomic_file.h"
#include "platform/output_file.h"
#include "update/archive_unpacker.h"

namespace brindle {

namespace {

bool isPlainArchiveName(const QString& name) {
    if (!name.endsWith(QLatin1String(".zip")) || name.size() <= 4 || name.startsWith(u'.'))
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20) return false;
    return !name.contains(QLatin1String(".."));
}

// The unpacker's events, kept for the report; nothing waits on them.
class Recorded : public ArchiveEvents {
public:
    void error(int, const QString& text) override {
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
    QTemporaryDir scratch(dir + QStringLiteral(".brindle-received-XXXXXX"));
    if (!scratch.isValid()) {
        result.problem = QStringLiteral("cannot write into ") + dir;
        return result;
    }
    const QString received = scratch.filePath(QStringLiteral("received.zip"));
    {
        QFile f(received);
        if (!f.open(QIODevice::WriteOnly) || f.write(archive) != archive.size()) {
            result.problem = QStringLiteral("cannot write into ") + dir;
            return result;
        }
    }
    const QString unpacked = scratch.filePath(QStringLiteral("unpacked"));
    Recorded events;
    const UnpackResult unpack = unpackArchive(received, unpacked, QStringLiteral("*.*"), events);
    if (!unpack.started || unpack.errors > 0) {
        result.problem =
            events.first.isEmpty() ? QStringLiteral("it cannot be unpacked") : events.first;
        return result;
    }
    QStringList files;
    for (QDirIterator it(unpacked, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
         it.hasNext();) {
        const QFileInfo entry(it.next());
        if (!entry.isFile() || entry.isSymLink()) {
            result.problem = QStringLiteral("it holds more than listing files");
            return result;
        }
        files.append(entry.fileName());
    }
    if (files.isEmpty()) {
        result.problem = QStringLiteral("it holds no listing");
        return result;
    }
    for (const QString& name : std::as_const(files)) {
        if (const FsError error = replaceFile(unpacked + u'/' + name, dir + name)) {
            result.problem = error.description();
            return result;
        }
        result.listings.append(dir + name);
    }
    result.archivePath = dir + archiveName;
    if (const FsError error = writeFileAtomically(
            result.archivePath, std::string_view(archive.constData(), archive.size()))) {
        result.problem = error.description();
        result.archivePath.clear();
        return result;
    }
    result.kept = true;
    return result;
}

}  // namespace brindle
