#include "indexing/index_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "support/brindle_printers.h"
#include "support/failing_file_system.h"
#include "support/recording_sinks.h"
#include "support/scripted_dialogs.h"

namespace brindle {
namespace {

using Op = test::FailingFileSystem::Op;
using Answer = Dialogs::Answer;

const QDateTime kNotesTime(QDate(2004, 3, 14), QTime(21, 26, 53));
constexpr const char* kNotesDate = "3/14/2004 9:26:53 PM";

// The lines of the listing layout, built here column by column.
std::string header(const std::string& volume, const std::string& directory) {
    return "\r\nVolume:    " + volume + "\r\nDirectory: " + directory + "\r\n\r\n";
}
std::string dirLine(const std::string& name) { return "<DIR> " + name + "\r\n"; }
std::string fileLine(const std::string& name, const std::string& size, const std::string& date) {
    std::string line = name.substr(0, 65);
    line.resize(65, ' ');
    line += std::string(16 - size.size(), ' ') + size + " bytes " + date + "\r\n";
    return line;
}

class IndexFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + "/Jazz";
        ASSERT_TRUE(QDir().mkpath(root));
    }

    QString at(const QString& relative) const { return root + "/" + relative; }
    std::string rootText() const { return QFile::encodeName(root).toStdString() + "/"; }

    void file(const QString& relative, qint64 size = 0, const QDateTime& time = kNotesTime) {
        QFile f(at(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
        ASSERT_TRUE(f.resize(size));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    void folder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(at(relative))); }
    void link(const QString& target, const QString& relative) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(at(relative)).constData()),
                  0);
    }

    // The walk's result, with the folder given as it is.
    std::string index(QString path) {
        IndexContext ctx{fs,    dialogs, yield, caption, stop, problems, CodePage::defaultPage(),
                         locale};
        end = IndexFolder(ctx, path, out, QStringLiteral("Music Disk"));
        return out.all();
    }
    std::string index() { return index(root); }

    // Names of a folder in the order the file system gives them.
    // Names of a folder in the order the file system gives them, read with the C library's
    // readdir: a reference of its own for the walk's enumeration.
    std::vector<std::string> readdirOrder(const QString& relative) {
        std::vector<std::string> names;
        DIR* dir = ::opendir(QFile::encodeName(at(relative)).constData());
        if (!dir) return names;
        while (const dirent* d = ::readdir(dir))
            if (std::string_view(d->d_name) != "." && std::string_view(d->d_name) != "..")
                names.emplace_back(d->d_name);
        ::closedir(dir);
        return names;
    }

    QTemporaryDir tmp;
    QString root;
    test::FailingFileSystem fs;
    test::ScriptedDialogs dialogs;
    test::CountingYield yield;
    test::RecordingCaption caption;
    std::atomic<bool> stop{false};
    QString problems;
    Locale locale = Locale::usEnglish();
    test::MemorySink out;
    WalkEnd end = WalkEnd::Whole;
};

TEST_F(IndexFolderTest, WritesTheBlocksOfATreeDepthFirst) {
    folder("Live/Set 1");
    folder("Studio");
    file("notes.txt", 1234);
    file("Live/take.wav", 5);
    std::vector<std::string> subs = readdirOrder(".");
    std::erase(subs, "notes.txt");
    ASSERT_EQ(subs.size(), 2u);

    std::string want = header("Music Disk", rootText()) + dirLine(subs[0]) + dirLine(subs[1]) +
                       "\r\n" + fileLine("notes.txt", "1,234", kNotesDate);
    EXPECT_EQ(fileLine("notes.txt", "1,234", kNotesDate).size(), 108u + 2);
    for (const std::string& sub : subs) {
        const std::string dir = rootText() + sub + "/";
        want += header("Music Disk", dir);
        if (sub == "Live")
            want += dirLine("Set 1") + "\r\n" + fileLine("take.wav", "5", kNotesDate) +
                    header("Music Disk", dir + "Set 1/");
    }
    EXPECT_EQ(index(), want);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(caption.last(), QStringLiteral("Indexing: ") + root + "/Studio/");
}

TEST_F(IndexFolderTest, FolderFormsAndTooShortPaths) {
    // An empty folder gives its header alone, with or without its separator.
    EXPECT_EQ(index(root), header("Music Disk", rootText()));
    out = {};
    EXPECT_EQ(index(root + "/"), header("Music Disk", rootText()));
    // Fewer than 3 characters once the separator is added: nothing at all.
    out = {};
    yield.count = 0;
    caption.captions.clear();
    EXPECT_EQ(index(QStringLiteral("D")), "");
    EXPECT_EQ(index(QStringLiteral("/")), "");
    EXPECT_EQ(yield.count, 0);
    EXPECT_TRUE(caption.captions.isEmpty());
}

TEST_F(IndexFolderTest, KeepsTheFileSystemsOrder) {
    // Enough names that the folder takes several reads of the kernel's entry buffer.
    for (int i = 0; i < 1500; ++i)
        file(QStringLiteral("file %1 with a name long enough to fill the buffer.txt").arg(i));
    std::string want = header("Music Disk", rootText());
    for (const std::string& name : readdirOrder(".")) want += fileLine(name, "0", kNotesDate);
    EXPECT_EQ(index(), want);
}

TEST_F(IndexFolderTest, LeavesOutHiddenSystemAndLinkedFolders) {
    file(".hidden");
    folder(".config");
    file(".config/inside.txt");
    file("pagefile.sys");
    file("PAGEFILE.SYS", 7);
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0644), 0);
    folder("sub");
    link(root, "sub/loop");              // back to the top: never walked
    link(at("PAGEFILE.SYS"), "tofile");  // a link to a file is that file
    link(at("missing"), "dangling");     // leads nowhere
    std::string files;
    for (const std::string& name : readdirOrder("."))
        if (name == "PAGEFILE.SYS" || name == "tofile") files += fileLine(name, "7", kNotesDate);
    EXPECT_EQ(index(), header("Music Disk", rootText()) + dirLine("sub") + "\r\n" + files +
                           header("Music Disk", rootText() + "sub/"));
    EXPECT_TRUE(problems.isEmpty());

    // The same when the file system does not say what an entry is.
    fs.hideTypes = true;
    out = {};
    EXPECT_EQ(index(), header("Music Disk", rootText()) + dirLine("sub") + "\r\n" + files +
                           header("Music Disk", rootText() + "sub/"));
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(IndexFolderTest, DatesSizesAndNamesWithoutADot) {
    file("midnight.txt", 1, QDateTime(QDate(2010, 1, 2), QTime(0, 0)));
    file("big.iso", 3'000'000'000LL);  // sparse: no disk space taken
    file("README", 2);
    std::string want = header("Music Disk", rootText());
    for (const std::string& name : readdirOrder(".")) {
        if (name == "midnight.txt") want += fileLine(name, "1", "1/2/2010");
        if (name == "big.iso") want += fileLine(name, "3,000,000,000", kNotesDate);
        if (name == "README") want += fileLine(name, "2", kNotesDate);
    }
    EXPECT_EQ(index(), want);
}

TEST_F(IndexFolderTest, NamesTheCodePageCannotHold) {
    file(QStringLiteral("曲.mp3"), 9);
    folder(QStringLiteral("写真"));
    file(QStringLiteral("写真/inside.jpg"));
    file(QStringLiteral("two\nlines"));
    file(QStringLiteral("café.txt"), 3);  // Windows-1252 holds é
    std::string files;
    for (const std::string& name : readdirOrder(".")) {
        if (name == "曲.mp3") files += fileLine("?.mp3", "n/a", "12:00:00 AM");
        if (name == "two\nlines") files += fileLine("two?lines", "n/a", "12:00:00 AM");
        if (name == "café.txt") files += fileLine("caf\xe9.txt", "3", kNotesDate);
    }
    EXPECT_EQ(index(), header("Music Disk", rootText()) + files);
    const QString dir = root + "/";
    const QString tail = QStringLiteral(" Contains unsuported characters represented by the ?");
    QStringList lines = problems.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.sort();
    QStringList want = {dir + "?.mp3" + tail, dir + "??" + tail, dir + "two?lines" + tail};
    want.sort();
    EXPECT_EQ(lines, want);
    EXPECT_TRUE(problems.endsWith(QStringLiteral("\r\n")));
}

TEST_F(IndexFolderTest, AStopRequestSetBeforeTheWalkLeavesOnlyTheFirstBranch) {
    folder("a/a1/a11");
    folder("a/a2");
    folder("b/b1");
    // Each folder lists its subfolders, then only the first of them is walked.
    std::function<std::string(const QString&)> firstBranch = [&](const QString& relative) {
        const std::vector<std::string> subs = readdirOrder(relative);
        std::string dir = rootText();
        if (relative != ".") dir += QFile::encodeName(relative).toStdString() + "/";
        std::string want = header("Music Disk", dir);
        if (subs.empty()) return want;
        for (const std::string& s : subs) want += dirLine(s);
        const QString first = QString::fromStdString(subs[0]);
        return want + "\r\n" + firstBranch(relative == "." ? first : relative + "/" + first);
    };
    stop = true;
    EXPECT_EQ(index(), firstBranch("."));
    EXPECT_TRUE(stop);  // never cleared
}

TEST_F(IndexFolderTest, YieldsAtEachFolderEvery50thFileLineAndAfterEachSubfolder) {
    folder("sub");
    for (int i = 0; i < 101; ++i) file(QStringLiteral("f%1").arg(i));
    index();
    // Two folders; lines 0, 50 and 100; one subfolder walked.
    EXPECT_EQ(yield.count, 2 + 3 + 1);
    EXPECT_EQ(caption.captions,
              QStringList({"Indexing: " + root + "/", "Indexing: " + root + "/sub/"}));
}

TEST_F(IndexFolderTest, AFileThatVanishesIsListedWithoutSizeAndDate) {
    file("one", 1);
    file("two", 2);
    const std::vector<std::string> order = readdirOrder(".");
    // The yield after the first file line is the user deleting the other file.
    yield.onYield = [&](int n) {
        if (n == 2) QFile::remove(at(QString::fromStdString(order[1])));
    };
    EXPECT_EQ(index(), header("Music Disk", rootText()) +
                           fileLine(order[0], order[0] == "one" ? "1" : "2", kNotesDate) +
                           fileLine(order[1], "-1", "12:00:00 AM"));
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(IndexFolderTest, AccessErrorsAreNamedAndTheWalkGoesOn) {
    folder("locked");
    file("locked/secret");
    folder("open");
    file("open/song", 4);
    fs.failPath(Op::ListFolder, "/locked/", EACCES, 2);  // both passes
    fs.failCall(Op::Stat, 1, EPERM);                     // the first file read: song
    const std::string listing = index();
    EXPECT_NE(listing.find(header("Music Disk", rootText() + "locked/") +
                           header("Music Disk", rootText() + "open/") +
                           fileLine("song", "-1", "12:00:00 AM")),
              std::string::npos)
        << listing;
    EXPECT_EQ(problems, root + "/locked/ Access Error (invalid name or permission)\r\n" + root +
                            "/open/song Access Error (invalid name or permission)\r\n");
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(IndexFolderTest, AnEntryGoneBeforeItsTypeIsReadIsNamed) {
    folder("sub");
    fs.hideTypes = true;
    fs.failPath(Op::Lstat, "/sub", ENOENT);
    EXPECT_EQ(index(), header("Music Disk", rootText()));
    EXPECT_EQ(problems, root + "/sub File not found (invalid name)\r\n");
}

struct IoErrorCase {
    const char* name;
    Answer answer;
    bool subfolderWalked;  // the failing folder's own subfolder
    bool filesListed;      // the failing folder's files
};

void PrintTo(const IoErrorCase& c, std::ostream* os) { *os << c.name; }

class IndexFolderIoError : public IndexFolderTest,
                           public ::testing::WithParamInterface<IoErrorCase> {};

TEST_P(IndexFolderIoError, TheAnswerSteersTheWalk) {
    const IoErrorCase& c = GetParam();
    folder("bad/deep");
    file("bad/x.txt", 1);
    folder("good");
    // The folder pass of bad fails once; a retry reads it.
    fs.failPath(Op::ListFolder, "/Jazz/bad/", EIO);
    dialogs.answer(c.answer);
    const std::string listing = index();

    ASSERT_EQ(dialogs.texts(), QStringList({"Error Number: 5 Input/output error\r\nError reading:" +
                                            root + "/bad/ Skipping."}));
    const std::string bad = header("Music Disk", rootText() + "bad/");
    ASSERT_NE(listing.find(bad), std::string::npos);
    EXPECT_EQ(listing.find("<DIR> deep") != std::string::npos, c.subfolderWalked);
    EXPECT_EQ(listing.find("Directory: " + rootText() + "bad/deep/") != std::string::npos,
              c.subfolderWalked);
    EXPECT_EQ(listing.find("x.txt") != std::string::npos, c.filesListed);
    // The walk goes on with the other subfolder in every case.
    EXPECT_NE(listing.find(header("Music Disk", rootText() + "good/")), std::string::npos);
    EXPECT_TRUE(problems.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Answers, IndexFolderIoError,
                         ::testing::Values(IoErrorCase{"Abort", Answer::Abort, false, false},
                                           IoErrorCase{"Retry", Answer::Retry, true, true},
                                           IoErrorCase{"Ignore", Answer::Ignore, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexFolderTest, IgnoreOnAFailedFileReadListsTheFileWithoutSize) {
    file("a.txt", 1);
    fs.failPath(Op::Stat, "/a.txt", EIO);
    dialogs.answer(Answer::Ignore);
    EXPECT_EQ(index(), header("Music Disk", rootText()) + fileLine("a.txt", "-1", "12:00:00 AM"));
    EXPECT_EQ(dialogs.texts(), QStringList({"Error Number: 5 Input/output error\r\nError "
                                            "reading:" +
                                            root + "/a.txt Skipping."}));
}

// A write that fails is the output's error, not an entry's: the walk ends there unasked, and
// nothing is named in the problems.
TEST_F(IndexFolderTest, AWriteThatFailsEndsTheWalkUnasked) {
    struct FullDisk : test::MemorySink {
        bool wantsFlush() const override { return !pending_.empty(); }
        FsError flush() override {
            ++flushes;
            return FsError{ENOSPC};
        }
        int flushes = 0;
    } disk;
    file("a.txt", 1);
    file("b.txt", 2);
    folder("sub");
    file("sub/c.txt", 3);
    IndexContext ctx{fs, dialogs, yield, caption, stop, problems, CodePage::defaultPage(), locale};
    QString folder = root;
    EXPECT_EQ(IndexFolder(ctx, folder, disk, "Music Disk"), WalkEnd::Unwritten);
    EXPECT_EQ(disk.flushes, 1);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    EXPECT_EQ(fs.calls(Op::ListFolder), 1) << "the subfolder was not walked";
}

// The reader takes any line that holds a marker for that kind of line: such a name would move
// every later hit to a wrong folder or volume, or vanish. It is named and left out, a folder
// with its tree; a folder line is misread only for the volume and directory markers.
TEST_F(IndexFolderTest, NamesHoldingAListingMarkerAreNamedAndLeftOut) {
    struct Entry {
        const char* name;
        bool isFolder;
        const char* marker;  // null: listed
    };
    const Entry entries[] = {
        {"Directory: trick.txt", false, "Directory:"},
        {"Volume: trick.txt", false, "Volume:"},
        {"has <DIR> in.txt", false, "<DIR>"},
        {"---------------.txt", false, "---------------"},
        {"Volume: Directory: both.txt", false, "Volume:"},  // the one the reader tests first
        {"--------------.txt", false, nullptr},             // 14 hyphens
        {"volume: lower case.txt", false, nullptr},
        // Past column 65 the name is cut: the marker is never written.
        {"a name long enough to be cut before its marker, which comes late: <DIR>.txt", false,
         nullptr},
        {"Volume: folder", true, "Volume:"},
        {"Directory: folder", true, "Directory:"},
        {"has <DIR> folder", true, nullptr},
        {"---------------folder", true, nullptr},
    };
    std::string files;
    QStringList want;
    for (const Entry& e : entries) {
        const QString name = QString::fromLatin1(e.name);
        if (e.isFolder) folder(name);
        file(e.isFolder ? name + "/inside.txt" : name, 1);
        if (e.marker)
            want.append(root + "/" + name + " Contains the listing marker \"" + e.marker +
                        "\" and cannot be listed");
    }
    index();
    QStringList lines = problems.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.sort();
    want.sort();
    EXPECT_EQ(lines, want);
    EXPECT_EQ(end, WalkEnd::Whole);

    // Every line of what was written reads as the kind it was written as: the two folders
    // without markers are walked, and every file is in the folder it lies in.
    const std::string listing = out.all();
    for (const Entry& e : entries) {
        const bool listed = !e.marker;
        const std::string name(e.name);
        if (e.isFolder) {
            EXPECT_EQ(listing.find(dirLine(name)) != std::string::npos, listed) << name;
            EXPECT_EQ(listing.find(header("Music Disk", rootText() + name + "/") +
                                   fileLine("inside.txt", "1", kNotesDate)) != std::string::npos,
                      listed)
                << name;
        } else {
            EXPECT_EQ(listing.find(fileLine(name, "1", kNotesDate)) != std::string::npos, listed)
                << name;
        }
    }
    std::string directory;
    std::size_t at = 0, fileLines = 0;
    while (at < listing.size()) {
        const std::size_t lineEnd = listing.find("\r\n", at);
        const std::string_view line(listing.data() + at, lineEnd - at);
        at = lineEnd + 2;
        switch (listing::classifyLine(line)) {
            case listing::LineKind::Directory:
                directory = listing::markerValue(line, listing::kDirectoryMarker);
                break;
            case listing::LineKind::Volume:
                EXPECT_EQ(listing::markerValue(line, listing::kVolumeMarker), "Music Disk");
                break;
            case listing::LineKind::File:
                ++fileLines;
                EXPECT_TRUE(directory == rootText() ||
                            std::string_view(line).starts_with("inside.txt"))
                    << line << " in " << directory;
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(fileLines, 3u + 2u);  // three files at the top, one in each folder walked
}

struct WalkEndCase {
    const char* name;
    // A call that fails: its operation, the end of its path, the error and how many times (0:
    // none); the answer to the message it may bring.
    Op op;
    const char* path;
    int error;
    int times;
    Answer answer;
    bool stopped;  // the stop request set from the start
    WalkEnd end;
    bool problemsNamed;
};

void PrintTo(const WalkEndCase& c, std::ostream* os) { *os << c.name; }

class IndexFolderEnd : public IndexFolderTest, public ::testing::WithParamInterface<WalkEndCase> {};

// The caller keeps the old listing of a walk that is not whole; it learns why from the end.
TEST_P(IndexFolderEnd, SaysHowTheWalkEnded) {
    const WalkEndCase& c = GetParam();
    file("top.txt", 1);
    folder("a/a1");
    folder("b");
    if (c.times != 0) fs.failPath(c.op, c.path, c.error, c.times);
    dialogs.answer(c.answer);
    stop = c.stopped;
    index();
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(!problems.isEmpty(), c.problemsNamed) << problems.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, IndexFolderEnd,
    ::testing::Values(WalkEndCase{"whole", Op::ListFolder, "", 0, 0, Answer::Abort, false,
                                  WalkEnd::Whole, false},
                      WalkEndCase{"whole_with_a_subfolder_abandoned", Op::ListFolder, "/Jazz/b/",
                                  EIO, 1, Answer::Abort, false, WalkEnd::Whole, false},
                      WalkEndCase{"stopped", Op::ListFolder, "", 0, 0, Answer::Abort, true,
                                  WalkEnd::Stopped, false},
                      WalkEndCase{"missing", Op::ListFolder, "/Jazz/", ENOENT, 1, Answer::Abort,
                                  false, WalkEnd::Missing, false},
                      WalkEndCase{"unreadable", Op::ListFolder, "/Jazz/", EACCES, -1, Answer::Abort,
                                  false, WalkEnd::Unread, true},
                      WalkEndCase{"abandoned", Op::ListFolder, "/Jazz/", EIO, 1, Answer::Abort,
                                  false, WalkEnd::Unread, false},
                      WalkEndCase{"files_abandoned", Op::Stat, "/Jazz/top.txt", EIO, 1,
                                  Answer::Abort, false, WalkEnd::Unread, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexFolderTest, APathHoldingAMarkerIsNotWalked) {
    root = tmp.path() + "/Directory: Jazz";
    ASSERT_TRUE(QDir().mkpath(root));
    file("a.txt", 1);
    EXPECT_EQ(index(), "");
    EXPECT_EQ(end, WalkEnd::Unread);
    EXPECT_EQ(problems,
              root + "/ Contains the listing marker \"Directory:\" and cannot be listed\r\n");
}

}  // namespace
}  // namespace brindle
