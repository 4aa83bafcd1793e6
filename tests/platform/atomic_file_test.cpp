#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "support/failing_write_calls.h"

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

}  // namespace
}  // namespace brindle
