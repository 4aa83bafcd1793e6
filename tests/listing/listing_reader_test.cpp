/*
 * Tests how ListingReader delivers a file through next(), in regions that stop at a line end, and
 * what status() reports once next() has returned false. linesOf, a plain in-memory splitter, gives
 * the expected lines; readAll runs it over each region too, so a line lost, doubled or broken
 * between regions makes the lists differ. OpenFile takes the file's stamp on opening and hands it
 * to the reader, so a later change to the file can be noticed.
 */
#include "listing/listing_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <functional>
#include <random>

#include "support/search_fixture.h"

namespace brindle {
namespace {

using test::ListingFolder;
using Mode = ListingReader::ReadAhead;
using Status = ListingReader::Status;

constexpr std::size_t kBlock = ListingReader::kBlockSize;
constexpr std::size_t kKept = listing::kKeptLineLength;

// The lines of a text as the format reads them: ended by CR LF, LF or a lone CR, each cut to
// the part that is kept.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(listing::keptPart(text.substr(start, i - start)));
        // CR LF is one end, so "a\r\n\rb" gives "a", "" and "b"; LF CR is two ends and adds an
        // empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(listing::keptPart(text.substr(start)));
    return lines;
}

// Owns the descriptor and closes it, so a reader made from it must be finished first; the tests
// declare the reader later or in an inner scope.
class OpenFile {
public:
    explicit OpenFile(const QString& path) : fd_(::open(QFile::encodeName(path), O_RDONLY)) {
        EXPECT_GE(fd_, 0);
        EXPECT_TRUE(stampOf(fd_, stamp_));
    }
    ~OpenFile() { ::close(fd_); }
    ListingReader reader(Mode mode = Mode::Thread) const {
        return ListingReader(fd_, stamp_, 64, mode);
    }
    int fd() const { return fd_; }
    const FileStamp& stamp() const { return stamp_; }

private:
    int fd_;
    FileStamp stamp_;
};

struct Read {
    std::vector<std::string> lines;
    Status status;
    std::size_t longestRegion = 0;
};

// Reads to the end, calling between(k) after the kth region.
Read readAll(ListingReader& reader, const std::function<void(int)>& between = {}) {
    Read r;
    std::string_view region;
    for (int k = 1; reader.next(region); ++k) {
        // The file may stop without a line end, yet each region must have one, so the reader has
        // to supply it for the last line. A region must not stop between CR and LF either, or
        // linesOf would count an extra empty line.
        EXPECT_TRUE(region.back() == '\n' || region.back() == '\r');
        r.longestRegion = std::max(r.longestRegion, region.size());
        for (std::string& l : linesOf(region)) r.lines.push_back(std::move(l));
        if (between) between(k);
    }
    r.status = reader.status();
    return r;
}

// Lines of every kind of end, empty lines, lines longer than what is kept, lines across the
// edges of the blocks read, and a last line without an end: some megabytes of it.
std::string mixedText(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text;
    const char* ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r"};
    while (text.size() < size) {
        const unsigned kind = rng() % 200;
        if (kind == 0) {
            // At least kKept characters come before " tail", so the tail must not turn up in what
            // is read.
            text += std::string(kKept + rng() % 5000, char('a' + rng() % 26)) + " tail";
        } else if (kind == 1) {
            // Over the next block edge.
            const std::size_t edge = (text.size() / kBlock + 1) * kBlock;
            // The text stops 0 to 99 characters past the edge; with 0, the line end itself comes
            // first in the next block.
            text += std::string(edge - text.size() + rng() % 100, 'x');
        } else {
            text += "line " + std::to_string(text.size());
        }
        text += ends[rng() % 5];
    }
    return text + "no end";
}

TEST(ListingReader, ReadsEveryLineOnceWhereverTheBlocksEnd) {
    ListingFolder folder;
    const std::string text = mixedText(5 << 20, 3);
    const std::vector<std::string> expected = linesOf(text);
    OpenFile file(folder.write("l.txt", text));
    // Both readers use one descriptor, so the second has to start at the beginning of the file
    // wherever the first left the file offset.
    for (const Mode mode : {Mode::Thread, Mode::None}) {
        ListingReader reader = file.reader(mode);
        const Read all = readAll(reader);
        EXPECT_EQ(all.status, Status::Done);
        ASSERT_TRUE(all.lines == expected) << int(mode);
        EXPECT_LE(all.longestRegion, kBlock + kKept + 1);
    }
}

struct Change {
    const char* what;
    std::function<void(const QString& path, const std::string& text)> make;
    Status status;  // Done: the reader goes on with the file it opened
};

// An existing file is written in place, not replaced, so a descriptor already open on it sees the
// new bytes.
void rewrite(const QString& path, const std::string& bytes, int flags) {
    const int fd = ::open(QFile::encodeName(path), O_WRONLY | flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

class ChangedWhileRead : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedWhileRead, EndsWithWhatCameBeforeTheChange) {
    ListingFolder folder;
    std::string text;
    for (int i = 0; text.size() < 12 * kBlock; ++i) text += "line " + std::to_string(i) + "\r\n";
    const std::vector<std::string> expected = linesOf(text);
    for (const Mode mode : {Mode::Thread, Mode::None}) {
        const QString path = folder.write("l.txt", text);
        // An old time, so that a rewrite within the same clock tick still shows.
        const timespec old[2] = {{946684800, 0}, {946684800, 0}};
        // This has to come before OpenFile, whose stamp must hold the old time.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path), old, 0), 0);
        OpenFile file(path);
        ListingReader reader = file.reader(mode);
        const Read r = readAll(reader, [&](int k) {
            if (k == 1) GetParam().make(path, text);
        });
        EXPECT_EQ(r.status, GetParam().status) << int(mode);
        // How many lines arrive before the change is noticed is left open, but they must be the
        // first lines of the old text. This check also keeps std::equal from running past the end
        // of expected.
        ASSERT_LE(r.lines.size(), expected.size());
        EXPECT_TRUE(std::equal(r.lines.begin(), r.lines.end(), expected.begin())) << int(mode);
        if (GetParam().status == Status::Done) {
            EXPECT_EQ(r.lines.size(), expected.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileRead,
    ::testing::Values(
        Change{"CutShort",
               [](const QString& p, const std::string&) { ::truncate(QFile::encodeName(p), 1000); },
               Status::Changed},
        Change{"Emptied",
               [](const QString& p, const std::string&) { ::truncate(QFile::encodeName(p), 0); },
               Status::Changed},
        // As cp does: truncated, then written anew.
        Change{
            "CopiedOverSmaller",
            [](const QString& p, const std::string&) { rewrite(p, "Volume: other\r\n", O_TRUNC); },
            Status::Changed},
        Change{"CopiedOverSameSize",
               [](const QString& p, const std::string& t) {
                   // The size ends up as it was, so size alone would not give the change away, and
                   // a line of z among the results fails the comparison.
                   rewrite(p, std::string(t.size(), 'z'), O_TRUNC);
               },
               Status::Changed},
        Change{"Grown",
               [](const QString& p, const std::string&) { rewrite(p, "more\r\n", O_APPEND); },
               Status::Changed},
        Change{"RenamedOver",
               [](const QString& p, const std::string&) {
                   // After the rename the path leads to another file, but the open descriptor
                   // still refers to the old one, whose lines are all expected.
                   rewrite(p + ".new", "another file\r\n", O_CREAT);
                   ::rename(QFile::encodeName(p + ".new"), QFile::encodeName(p));
               },
               Status::Done}),
    [](const auto& info) { return std::string(info.param.what); });

// Lines of any length without a line end, made as sparse files: what the reader holds stays
// the same, the line is read as its kept part, and the line after it is whole.
TEST(ListingReader, LongLinesCostNoMemory) {
    ListingFolder folder;
    // These are 1 MiB, 100 MiB and one byte over 2 GiB, the last being more than a signed 32-bit
    // length can hold.
    for (const std::int64_t length :
         {std::int64_t(1) << 20, std::int64_t(100) << 20, (std::int64_t(2) << 30) + 1}) {
        const QString path = folder.path(QStringLiteral("long.txt"));
        {
            const int fd = ::open(QFile::encodeName(path), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, length), 0);  // NUL bytes, nothing stored
            const std::string tail = "\r\nafter\r\n";
            ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), length), ssize_t(tail.size()));
            ::close(fd);
        }
        OpenFile file(path);
        Read r;
        // The reader is made inside the measured call so that its buffers count. The limit is 16
        // MiB, so holding the 100 MiB line or the longer one in memory would break it.
        const auto growth = test::peakMemoryGrowth([&] {
            ListingReader reader = file.reader();
            r = readAll(reader);
        });
        EXPECT_EQ(r.status, Status::Done);
        EXPECT_EQ(r.lines, (std::vector<std::string>{std::string(kKept, '\0'), "after"}));
        EXPECT_LE(r.longestRegion, kBlock + kKept + 1);
        if (growth) {
            EXPECT_LT(*growth, 16 << 20) << length;
        }
    }
}

TEST(ListingReader, ReadErrorIsFailedWithItsErrno) {
    ListingFolder folder;
    // A directory can be opened for reading, but read() on it fails with EISDIR. The size of 100
    // in the stamp is made up, and the very first next() must return false.
    const int fd = ::open(QFile::encodeName(folder.folder()), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ListingReader reader(fd, FileStamp{.size = 100}, 64);
    std::string_view region;
    EXPECT_FALSE(reader.next(region));
    EXPECT_EQ(reader.status(), Status::Failed);
    EXPECT_EQ(reader.error(), EISDIR);
    ::close(fd);
}

}  // namespace
}  // namespace brindle
