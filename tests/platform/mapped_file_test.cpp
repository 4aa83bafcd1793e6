#include "platform/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace brindle {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kUnit = std::size_t(2) << 20;

// A file of pages of 'a', open for reading.
class PagesFile {
public:
    explicit PagesFile(std::size_t bytes) : path_(dir_.filePath(QStringLiteral("f.txt"))) {
        const std::string text(bytes, 'a');
        QFile f(path_);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
        f.close();
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY);
        EXPECT_GE(fd_, 0);
    }
    ~PagesFile() { ::close(fd_); }
    int fd() const { return fd_; }
    void cutTo(off_t size) const { ASSERT_EQ(::truncate(QFile::encodeName(path_), size), 0); }

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
};

// Sums the bytes of [from, to): reads every one of them.
int sum(const char* from, const char* to) {
    int total = 0;
    for (const volatile char* p = from; p < to; ++p) total += *p;
    return total;
}

// The resident kilobytes of the mapping that starts at begin, from /proc/self/smaps.
long residentKb(const void* begin) {
    char head[32];
    std::snprintf(head, sizeof head, "%lx-", reinterpret_cast<unsigned long>(begin));
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind(head, 0) == 0) inside = true;
        if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
    }
    return -1;
}

// The file's part of the mapping starts on a huge unit (where the kernel can map a large
// folio of the page cache at one fault), and the padding past its end reads as zeros.
TEST(MappedFile, StartsOnAHugeUnitAndPadsWithZeros) {
    for (const std::size_t size :
         {std::size_t(1), kPage - 1, kPage, 3 * kPage + 5, kUnit + 1, 3 * kUnit - kPage}) {
        PagesFile file(size);
        const MappedFile m = MappedFile::map(file.fd(), size, 200);
        ASSERT_TRUE(m.isMapped());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data()) % kUnit, 0u) << size;
        EXPECT_EQ(sum(m.data(), m.data() + size), 'a' * int(size));
        EXPECT_EQ(sum(m.data() + size, m.data() + size + 200), 0) << size;
    }
}

// A file cut short under its mapping: the guarded read of a page past its new end goes on over
// zeros and says false, while another thread reads the pages still there; every later guard of
// a range that holds the lost page says false too, on any thread; released pages are read in
// again.
TEST(MappedFile, BusErrorOfAFileCutShortIsRecoveredOnTheThreadThatMetIt) {
    PagesFile file(64 * kPage);
    const MappedFile m = MappedFile::map(file.fd(), 64 * kPage, 64);
    ASSERT_TRUE(m.isMapped());
    int before = 0;
    EXPECT_TRUE(
        runGuarded(m.data(), m.length(), [&] { before = sum(m.data(), m.data() + 64 * kPage); }));
    EXPECT_EQ(before, 'a' * 64 * int(kPage));
    m.release(0, 64 * kPage);
    file.cutTo(2 * kPage);

    bool farOk = true, nearOk = false;
    int reachedFar = 0, far = -1, near = 0;
    std::thread farThread([&] {
        farOk = runGuarded(m.data(), m.length(), [&] {
            reachedFar = 1;
            far = sum(m.data() + 10 * kPage, m.data() + 11 * kPage);
            reachedFar = 2;
        });
    });
    std::thread nearThread([&] {
        nearOk =
            runGuarded(m.data(), 2 * kPage, [&] { near = sum(m.data(), m.data() + 2 * kPage); });
    });
    farThread.join();
    nearThread.join();
    EXPECT_FALSE(farOk);
    EXPECT_EQ(reachedFar, 2) << "the faulting read was abandoned instead of going on";
    EXPECT_EQ(far, 0);
    EXPECT_TRUE(nearOk);
    EXPECT_EQ(near, 'a' * 2 * int(kPage));

    // The lost page read again, here and on another thread, without a fault of its own.
    EXPECT_FALSE(runGuarded(m.data(), m.length(),
                            [&] { sum(m.data() + 10 * kPage, m.data() + 11 * kPage); }));
    bool otherOk = true;
    std::thread([&] { otherOk = runGuarded(m.data(), m.length(), [] {}); }).join();
    EXPECT_FALSE(otherOk);
    // A second page lost, twice on this thread: the handler is not left blocked.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(runGuarded(m.data(), m.length(),
                                [&] { sum(m.data() + 5 * kPage, m.data() + 6 * kPage); }));
    // The pages still there stay good for a guard of their own.
    EXPECT_TRUE(runGuarded(m.data(), 2 * kPage, [&] { sum(m.data(), m.data() + 2 * kPage); }));
}

// A file of several huge units, read whole (mapped a unit at a fault where the page cache
// holds large folios), then cut short in the middle of a unit: every lost page of the units
// past the cut is recovered without abandoning the read, and the pages before the cut, in the
// unit that the cut splits too, still read as the file.
TEST(MappedFile, AFileCutShortInsideAHugeMappingIsRecovered) {
    constexpr std::size_t kSize = 4 * kUnit, kCut = kUnit + kUnit / 2 + 3 * kPage;
    PagesFile file(kSize);
    const MappedFile m = MappedFile::map(file.fd(), kSize, 64);
    ASSERT_TRUE(m.isMapped());
    EXPECT_TRUE(runGuarded(m.data(), m.length(), [&] { sum(m.data(), m.data() + kSize); }));
    file.cutTo(off_t(kCut));
    bool ok = true, reachedEnd = false;
    int before = -1, after = -1;
    std::thread([&] {
        ok = runGuarded(m.data(), m.length(), [&] {
            before = sum(m.data(), m.data() + kCut);
            after = sum(m.data() + kCut, m.data() + kSize + 64);
            reachedEnd = true;
        });
    }).join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(reachedEnd) << "the read was abandoned";
    EXPECT_EQ(before, 'a' * int(kCut));
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(runGuarded(m.data(), kCut, [&] { sum(m.data(), m.data() + kCut); }));
}

// A release lets go of whole huge units only: a part of one would split its mapping.
TEST(MappedFile, ReleaseLetsGoOfWholeHugeUnits) {
    constexpr std::size_t kSize = 4 * kUnit;
    PagesFile file(kSize);
    const MappedFile m = MappedFile::map(file.fd(), kSize, 0);
    ASSERT_TRUE(m.isMapped());
    EXPECT_TRUE(runGuarded(m.data(), m.length(), [&] { sum(m.data(), m.data() + kSize); }));
    ASSERT_EQ(residentKb(m.data()), long(kSize / 1024));
    m.release(kUnit / 2, 2 * kUnit);  // holds the second unit whole, and halves of two others
    EXPECT_EQ(residentKb(m.data()), long(3 * kUnit / 1024));
    m.release(kUnit / 2, kUnit);  // no unit whole
    EXPECT_EQ(residentKb(m.data()), long(3 * kUnit / 1024));
    m.release(0, kSize);
    EXPECT_EQ(residentKb(m.data()), 0);
    // Read in again when touched.
    EXPECT_EQ(sum(m.data() + kUnit, m.data() + 2 * kUnit), 'a' * int(kUnit));
}

// What the guarded work was building when the fault came is whole afterwards: a copy out of a
// lost page into memory it allocates (a leak under the sanitizer if it were abandoned), and a
// lock it holds.
TEST(MappedFile, WorkThatMeetsAFaultIsNotAbandoned) {
    PagesFile file(8 * kPage);
    const MappedFile m = MappedFile::map(file.fd(), 8 * kPage, 0);
    ASSERT_TRUE(m.isMapped());
    file.cutTo(kPage);
    std::string copy;
    std::mutex lock;
    EXPECT_FALSE(runGuarded(m.data(), m.length(), [&] {
        const std::lock_guard<std::mutex> held(lock);
        copy.append(m.data(), 4 * kPage);
    }));
    ASSERT_EQ(copy.size(), 4 * kPage);
    EXPECT_EQ(copy.substr(0, kPage), std::string(kPage, 'a'));
    EXPECT_EQ(copy.find_first_not_of('\0', kPage), std::string::npos);
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

// A lost page is the mapping's: once the mapping is gone, a new one over the same addresses
// reads clean.
TEST(MappedFile, ANewMappingDoesNotInheritTheLostPagesOfAnOldOne) {
    for (int round = 0; round < 3; ++round) {
        PagesFile file(4 * kPage);
        const MappedFile m = MappedFile::map(file.fd(), 4 * kPage, 0);
        ASSERT_TRUE(m.isMapped());
        EXPECT_TRUE(runGuarded(m.data(), m.length(), [&] { sum(m.data(), m.data() + 4 * kPage); }))
            << "round " << round;
        file.cutTo(0);
        EXPECT_FALSE(
            runGuarded(m.data(), m.length(), [&] { sum(m.data(), m.data() + 4 * kPage); }));
    }
}

// A fault outside the guarded range is not the guard's: the program ends as it would without
// (killed by SIGBUS, or reported by a sanitizer whose handler was there first).
TEST(MappedFileDeathTest, BusErrorOutsideTheGuardedRangeStillEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PagesFile file(8 * kPage);
            const MappedFile m = MappedFile::map(file.fd(), 8 * kPage, 0);
            file.cutTo(0);
            // Guarding the first page only: the fault on the fifth is someone else's.
            runGuarded(m.data(), kPage, [&] { sum(m.data() + 4 * kPage, m.data() + 5 * kPage); });
            std::exit(0);
        },
        "");
}

}  // namespace
}  // namespace brindle
