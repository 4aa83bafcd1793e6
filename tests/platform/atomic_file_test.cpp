#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <functional>

#include "support/failing_write_calls.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

using test::FailingWriteCalls;

std::string contentOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "(missing)";
    return f.readAll().toStdString();
}

// A replacement in two writes, as a writer that flushes now and then makes it.
FsError replaceInTwoWrites(const QString& path, WriteCalls& calls) {
    AtomicFile file(calls);
    if (const FsError e = file.open(path)) return e;
    file.pending() = "new, first part\r\n";
    if (const FsError e = file.flush()) return e;
    file.pending() = "new, second part\r\n";
    return file.commit();
}

// A replacement made ready first and put in place later, as a writer of several files does it
// so that none of them is replaced before all are written.
FsError replaceWhenReady(const QString& path, WriteCalls& calls) {
    AtomicFile file(calls);
    if (const FsError e = file.open(path)) return e;
    file.pending() = "new, first part\r\nnew, second part\r\n";
    if (const FsError e = file.prepare()) return e;
    return file.commit();
}

// Every call of a replacement fails in turn: each failure is reported, the old file is whole
// and no temporary file is left; with no failure the new content is in place.
TEST(AtomicFile, AFailureAtAnyCallLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Locations.txt");
    const std::string old = "\"Music\",\"/music/\"\r\n";
    const std::string fresh = "new, first part\r\nnew, second part\r\n";
    struct Writer {
        const char* name;
        std::function<FsError(WriteCalls&)> write;
    };
    const Writer writers[] = {
        {"two writes", [&](WriteCalls& c) { return replaceInTwoWrites(path, c); }},
        {"prepared first", [&](WriteCalls& c) { return replaceWhenReady(path, c); }},
        {"writeFileAtomically", [&](WriteCalls& c) { return writeFileAtomically(path, fresh, c); }},
    };
    for (const Writer& w : writers) {
        FailingWriteCalls counting;
        ASSERT_FALSE(w.write(counting)) << w.name;
        ASSERT_GE(counting.calls, 4) << w.name;  // create, write, sync, close, rename
        for (int n = 1; n <= counting.calls + 1; ++n) {
            ASSERT_FALSE(writeFileAtomically(path, old));
            FailingWriteCalls calls(n, ENOSPC);
            const FsError e = w.write(calls);
            const bool failed = n <= counting.calls;
            EXPECT_EQ(e.code, failed ? ENOSPC : 0) << w.name << " call " << n;
            EXPECT_EQ(contentOf(path), failed ? old : fresh) << w.name << " call " << n;
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Locations.txt"})
                << w.name << " call " << n;
        }
    }
}

TEST(AtomicFile, DiscardedFileLeavesNothingBehind) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    {
        AtomicFile file;
        ASSERT_FALSE(file.open(path));
        file.pending() = "never";
        ASSERT_FALSE(file.flush());
    }  // not committed
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    {
        AtomicFile file;
        ASSERT_FALSE(file.open(path));
        file.pending() = "ready, never put in place";
        ASSERT_FALSE(file.prepare());
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // A folder that does not exist is reported at once.
    EXPECT_EQ(writeFileAtomically(dir.filePath("no/f.txt"), "x").code, ENOENT);
}

// What a path in the scratch folder is before it is written.
enum class Target {
    Missing,
    File,
    LinkToFile,
    LinkToMissing,
    LinkChain,
    Folder,
    Fifo,
    Device,
    LinkToFifo
};

struct TargetCase {
    const char* name;
    Target target;
    int error;              // 0: the write goes through
    const char* writtenAt;  // where the new content lands, relative to the folder
};

// Makes the entry "out.txt" in folder as the case says, and the victim file "real.txt".
bool makeTarget(const QString& folder, Target target) {
    const QByteArray out = QFile::encodeName(folder + "/out.txt");
    const QByteArray real = QFile::encodeName(folder + "/real.txt");
    if (!test::writeBytes(folder + "/real.txt", "old")) return false;
    switch (target) {
        case Target::Missing:
            return true;
        case Target::File:
            return test::writeBytes(folder + "/out.txt", "old");
        case Target::LinkToFile:
            return ::symlink("real.txt", out.constData()) == 0;
        case Target::LinkToMissing:
            return ::symlink("sub/new.txt", out.constData()) == 0 && QDir(folder).mkdir("sub");
        case Target::LinkChain:
            return ::symlink("real.txt", QFile::encodeName(folder + "/hop").constData()) == 0 &&
                   ::symlink(QFile::encodeName(folder + "/hop").constData(), out.constData()) == 0;
        case Target::Folder:
            return QDir(folder).mkdir("out.txt");
        case Target::Fifo:
            return ::mkfifo(out.constData(), 0600) == 0;
        case Target::Device:
            // A null device of the scratch folder's own: the system's devices stay untouched.
            return ::mknod(out.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        case Target::LinkToFifo:
            return ::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600) == 0 &&
                   ::symlink("pipe", out.constData()) == 0;
    }
    return false;
}

// Every writer of a user file, on every kind of entry its path can name: an ordinary file, or a
// link that leads to one (or to none yet), is replaced through the link; a folder, a FIFO and a
// device are refused and stay what they were; no temporary file is left either way.
TEST(AtomicFileTarget, OnlyOrdinaryFilesAreReplaced) {
    const TargetCase cases[] = {
        {"missing", Target::Missing, 0, "out.txt"},
        {"file", Target::File, 0, "out.txt"},
        {"link to a file", Target::LinkToFile, 0, "real.txt"},
        {"link to no file yet", Target::LinkToMissing, 0, "sub/new.txt"},
        {"chain of links", Target::LinkChain, 0, "real.txt"},
        {"folder", Target::Folder, EISDIR, nullptr},
        {"FIFO", Target::Fifo, FsError::kNotOrdinaryFile, nullptr},
        {"device", Target::Device, FsError::kNotOrdinaryFile, nullptr},
        {"link to a FIFO", Target::LinkToFifo, FsError::kNotOrdinaryFile, nullptr},
    };
    struct Writer {
        const char* name;
        std::function<FsError(const QString& folder)> write;
    };
    const Writer writers[] = {
        {"writeFileAtomically",
         [](const QString& folder) { return writeFileAtomically(folder + "/out.txt", "new"); }},
        {"replaceFile",
         [](const QString& folder) {
             if (!test::writeBytes(folder + "/staged/x", "new")) return FsError{EIO};
             return replaceFile(folder + "/staged/x", folder + "/out.txt");
         }},
    };
    for (const Writer& w : writers) {
        for (const TargetCase& c : cases) {
            QTemporaryDir dir;
            const QString where = QString("%1, %2").arg(w.name, c.name);
            if (!makeTarget(dir.path(), c.target)) {
                ASSERT_EQ(c.target, Target::Device) << where.toStdString();
                continue;  // mknod needs root, as CI runs
            }
            struct stat before;
            ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath("out.txt")).constData(), &before),
                      c.target == Target::Missing ? -1 : 0);
            EXPECT_EQ(w.write(dir.path()).code, c.error) << where.toStdString();
            if (c.writtenAt) {
                EXPECT_EQ(contentOf(dir.filePath(c.writtenAt)), "new") << where.toStdString();
                // A link stays a link.
                EXPECT_EQ(QFileInfo(dir.filePath("out.txt")).isSymLink(),
                          c.target == Target::LinkToFile || c.target == Target::LinkToMissing ||
                              c.target == Target::LinkChain)
                    << where.toStdString();
            } else {
                struct stat after;
                ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath("out.txt")).constData(), &after),
                          0);
                EXPECT_EQ(after.st_mode, before.st_mode) << where.toStdString();
                EXPECT_EQ(after.st_ino, before.st_ino) << where.toStdString();
            }
            if (c.target != Target::LinkToFile && c.target != Target::LinkChain) {
                EXPECT_EQ(contentOf(dir.filePath("real.txt")), "old") << where.toStdString();
            }
            EXPECT_EQ(QDir(dir.path())
                          .entryList({"*.tmp"}, QDir::AllEntries | QDir::Hidden | QDir::System),
                      QStringList())
                << where.toStdString();
        }
    }
}

// A link planted where a temporary file could be looked for is never written through, and two
// writers of one file each write their own temporary file: the last commit is whole.
TEST(AtomicFileTarget, TemporaryFilesAreNobodyElses) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    ASSERT_TRUE(test::writeBytes(dir.filePath("victim.txt"), "victim"));
    ASSERT_EQ(::symlink("victim.txt", QFile::encodeName(path + ".tmp").constData()), 0);

    AtomicFile first, second;
    ASSERT_FALSE(first.open(path));
    ASSERT_FALSE(second.open(path));
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    EXPECT_EQ(QFileInfo(first.temporaryPath()).absolutePath(), QFileInfo(path).absolutePath());
    first.pending() = std::string(3000, 'a');
    second.pending() = std::string(2000, 'b');
    ASSERT_FALSE(first.flush());
    ASSERT_FALSE(second.flush());
    ASSERT_FALSE(first.commit());
    EXPECT_EQ(contentOf(path), std::string(3000, 'a'));
    ASSERT_FALSE(second.commit());
    EXPECT_EQ(contentOf(path), std::string(2000, 'b'));
    EXPECT_EQ(contentOf(dir.filePath("victim.txt")), "victim");
    EXPECT_TRUE(QFileInfo(path + ".tmp").isSymLink());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System),
              QStringList({"out.txt", "out.txt.tmp", "victim.txt"}));
}

// The longest name a file can have still gets a temporary file beside it.
TEST(AtomicFileTarget, TheLongestNameCanBeReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(NAME_MAX, u'n'));
    ASSERT_TRUE(test::writeBytes(path, "old"));
    AtomicFile file;
    ASSERT_FALSE(file.open(path));
    EXPECT_EQ(QFileInfo(file.temporaryPath()).fileName().size(), NAME_MAX);
    file.pending() = "new";
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(AtomicFileTarget, ReplacementKeepsThePermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath("private.ini");
    ASSERT_TRUE(test::writeBytes(path, "old"));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_FALSE(writeFileAtomically(path, "new"));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(QFile::permissions(path),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

}  // namespace
}  // namespace brindle
