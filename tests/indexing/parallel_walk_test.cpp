// The parallel walk against the one-thread walk: the same listing, problems, questions and
// captions, byte for byte, whatever the tree and whatever fails in it.
#include "indexing/parallel_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "indexing/index_folder.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "support/failing_file_system.h"
#include "support/recording_sinks.h"

namespace brindle {
namespace {

using Op = test::FailingFileSystem::Op;

// Answers every Abort/Retry/Ignore box alike (Ignore unless told) and keeps the texts shown.
class IgnoringDialogs : public Dialogs {
public:
    void message(const QString& text) override { texts.append(text); }
    bool question(const QString& text) override {
        texts.append(text);
        return false;
    }
    Answer abortRetryIgnore(const QString& text) override {
        texts.append(text);
        return answer;
    }
    QStringList texts;
    Answer answer = Answer::Ignore;
};

class NoYield : public EventYield {
public:
    void yieldToUi() override {}
};

// What a walk gave.
struct Walked {
    std::string listing;
    QString problems;
    QStringList asked;
    QStringList captions;
    WalkEnd end = WalkEnd::Whole;
    WalkStats stats;
    std::int64_t filesListed = 0;
};

// Keeps the captions, and asks to stop once one ends in stopAt.
class StoppingCaption : public test::RecordingCaption {
public:
    StoppingCaption(std::atomic<bool>& stop, const char* stopAt) : stop_(stop), stopAt_(stopAt) {}
    void setCaption(const QString& text) override {
        RecordingCaption::setCaption(text);
        if (stopAt_ && text.endsWith(QString::fromUtf8(stopAt_))) stop_ = true;
    }

private:
    std::atomic<bool>& stop_;
    const char* stopAt_;
};

// stopAt: "" to stop from the start, else the end of the caption at which the user stops.
Walked walk(FileSystem& fs, const QString& folder, int threads,
            Dialogs::Answer answer = Dialogs::Answer::Ignore, const char* stopAt = nullptr) {
    IgnoringDialogs dialogs;
    dialogs.answer = answer;
    NoYield yield;
    std::atomic<bool> stop{stopAt && !*stopAt};
    StoppingCaption caption(stop, stopAt);
    Walked w;
    const Locale locale = Locale::usEnglish();
    IndexContext ctx{fs,    dialogs, yield, caption, stop, w.problems, CodePage::defaultPage(),
                     locale};
    ctx.threads = threads;
    ctx.stats = &w.stats;
    test::MemorySink out;
    QString path = folder;
    w.end = IndexFolder(ctx, path, out, QStringLiteral("Disk"));
    w.listing = out.all();
    w.filesListed = ctx.filesListed;
    w.asked = dialogs.texts;
    w.captions = caption.captions;
    return w;
}

void expectTheSameWalk(const Walked& many, const Walked& one) {
    EXPECT_EQ(many.listing, one.listing);
    EXPECT_EQ(many.problems, one.problems);
    EXPECT_EQ(many.asked, one.asked);
    EXPECT_EQ(many.captions, one.captions);
    EXPECT_EQ(many.end, one.end);
    EXPECT_EQ(many.stats.folders, one.stats.folders);
    EXPECT_EQ(many.stats.files, one.stats.files);
    EXPECT_EQ(many.filesListed, one.filesListed);
}

// A generated tree: its folders and files (paths from its top, "" the top itself).
struct Tree {
    std::vector<std::string> folders{""}, files;
};

// Names of every kind a walk treats apart: plain, UTF-8, bytes that are no UTF-8, hidden,
// listing markers, line breaks, the page file.
const char* const kNameKinds[] = {"plain",
                                  "Caf\xc3\xa9 \xc3\xbc",
                                  "bad\xff\xfe",
                                  ".hidden",
                                  "Directory: x",
                                  "line\nbreak",
                                  "pagefile.sys",
                                  "Volume: y",
                                  "\xe6\x97\xa5\xe6\x9c\xac"};

void makeTree(const std::string& top, Tree& tree, std::mt19937& rng, int depthLeft, int fanOut,
              const std::string& at) {
    std::uniform_int_distribution<int> files(0, 12), kinds(0, 20), folders(0, fanOut);
    const int fileCount = files(rng);
    for (int i = 0; i < fileCount; ++i) {
        const int k = kinds(rng);
        std::string name = (k < 9 ? std::string(kNameKinds[k]) : std::string("file")) + " " +
                           std::to_string(i) + ".dat";
        const std::string rel = at + name;
        const std::string full = top + "/" + rel;
        if (k == 9 && !tree.files.empty()) {
            ASSERT_EQ(::symlink((top + "/" + tree.files.front()).c_str(), full.c_str()), 0);
        } else if (k == 10) {
            ASSERT_EQ(::symlink((top + "/nowhere").c_str(), full.c_str()), 0);
        } else {
            // By its bytes: a name that is no UTF-8 would not survive a QString.
            const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0) << full;
            const int truncated = ::ftruncate(fd, off_t(rng() % 100000));
            ::close(fd);
            ASSERT_EQ(truncated, 0);
        }
        tree.files.push_back(rel);
    }
    if (depthLeft == 0) return;
    const int folderCount = folders(rng);
    for (int i = 0; i < folderCount; ++i) {
        const int k = kinds(rng);
        const std::string name =
            (k < 9 ? std::string(kNameKinds[k]) : std::string("sub")) + " " + std::to_string(i);
        const std::string rel = at + name;
        if (k == 10) {  // a link to a folder: neither walked nor listed
            ASSERT_EQ(
                ::symlink((top + "/" + tree.folders.back()).c_str(), (top + "/" + rel).c_str()), 0);
            continue;
        }
        ASSERT_EQ(::mkdir((top + "/" + rel).c_str(), 0755), 0) << rel;
        tree.folders.push_back(rel + "/");
        makeTree(top, tree, rng, depthLeft - 1, fanOut, rel + "/");
    }
}

struct TreeCase {
    const char* name;
    unsigned seed;
    int depth, fanOut;
    // Every nth folder or file fails (0: none) in the way named.
    int unreadableEvery, vanishedFolderEvery, vanishedFileEvery, ioErrorEvery;
    bool hideTypes;         // enumerations without entry types
    int ioErrorTimes = -1;  // calls that meet each I/O error (-1: every one)
    // A vanished folder's enumerations that fail (-1: every one), each after this many entries.
    int vanishedTimes = -1, vanishedAfter = 0;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class ParallelWalkTest : public ::testing::TestWithParam<TreeCase> {};

// Several threads write exactly what one thread writes: listing, problem lines, the questions
// asked and the captions, in the same order.
TEST_P(ParallelWalkTest, GivesTheOneThreadListingByteForByte) {
    const TreeCase& c = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string top = QFile::encodeName(tmp.path()).toStdString() + "/Disk";
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    Tree tree;
    std::mt19937 rng(c.seed);
    makeTree(top, tree, rng, c.depth, c.fanOut, "");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The same faults for every walk: rules by path fail every call of theirs.
    auto arrange = [&](test::FailingFileSystem& fs) {
        fs.hideTypes = c.hideTypes;
        for (std::size_t i = 1; i < tree.folders.size(); ++i) {
            const std::string path = top + "/" + tree.folders[i];
            if (c.unreadableEvery && i % std::size_t(c.unreadableEvery) == 0)
                fs.failPath(Op::ListFolder, path, EACCES, -1);
            else if (c.vanishedFolderEvery && i % std::size_t(c.vanishedFolderEvery) == 0)
                fs.failPath(Op::ListFolder, path, ENOENT, c.vanishedTimes, c.vanishedAfter);
            else if (c.ioErrorEvery && i % std::size_t(c.ioErrorEvery) == 0)
                fs.failPath(Op::ListFolder, path, EIO, c.ioErrorTimes, 2);  // after two entries
        }
        for (std::size_t i = 0; i < tree.files.size(); ++i) {
            const std::string path = top + "/" + tree.files[i];
            if (c.vanishedFileEvery && i % std::size_t(c.vanishedFileEvery) == 0)
                fs.failPath(Op::Stat, path, ENOENT, -1);
            else if (c.ioErrorEvery && i % std::size_t(c.ioErrorEvery) == 1)
                fs.failPath(Op::Stat, path, EIO, c.ioErrorTimes);
        }
    };
    const QString folder = QFile::decodeName(QByteArray::fromStdString(top));
    test::FailingFileSystem oneFs;
    arrange(oneFs);
    const Walked one = walk(oneFs, folder, 1);
    ASSERT_GT(one.stats.folders, 0);
    ASSERT_FALSE(one.problems.isEmpty());  // every tree holds names that cannot be listed
    if (c.ioErrorEvery) {
        ASSERT_FALSE(one.asked.isEmpty());
    }
    for (int threads : {2, 3, 8}) {
        test::FailingFileSystem fs;
        arrange(fs);
        const Walked many = walk(fs, folder, threads);
        SCOPED_TRACE(threads);
        expectTheSameWalk(many, one);
        EXPECT_EQ(many.stats.threads, threads);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ParallelWalkTest,
    ::testing::Values(TreeCase{"flat_and_wide", 1, 1, 40, 0, 0, 0, 0, false},
                      TreeCase{"deep_and_narrow", 2, 12, 2, 0, 0, 0, 0, false},
                      TreeCase{"varied", 3, 5, 5, 0, 0, 0, 0, false},
                      TreeCase{"unreadable_folders", 4, 5, 5, 3, 0, 0, 0, false},
                      TreeCase{"vanished_entries", 5, 5, 5, 0, 4, 5, 0, false},
                      TreeCase{"errors_asked_about", 6, 5, 5, 0, 0, 0, 4, false},
                      TreeCase{"errors_met_once", 8, 5, 5, 0, 0, 0, 3, false, 1},
                      TreeCase{"everything_without_types", 7, 5, 5, 5, 7, 6, 9, true},
                      // Read in part, then whole for the files, then a question in the folder:
                      // the writer meets both enumerations as they were.
                      TreeCase{"folders_read_in_part", 13, 5, 5, 0, 1, 0, 2, false, -1, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Folders of more files than one record holds are listed in pieces by several workers: the
// pieces come between the folder and its subfolders, a question in one of them is asked in its
// place, Abort there leaves the rest of that folder, and a stop never cuts a folder's files.
struct BigFolderCase {
    const char* name;
    // The file whose status cannot be read once: its folder ("" the top, null none) and its
    // place in the folder's enumeration, which decides the piece it falls in.
    const char* failingIn;
    int failingAt;
    Dialogs::Answer answer;
    const char* stopAt;  // as walk() takes it
};

void PrintTo(const BigFolderCase& c, std::ostream* os) { *os << c.name; }

class ParallelWalkBigFolders : public ::testing::TestWithParam<BigFolderCase> {};

TEST_P(ParallelWalkBigFolders, GiveTheOneThreadListing) {
    const BigFolderCase& c = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString top = tmp.path() + "/Disk";
    for (const char* sub : {"a/x", "a/y/z", "b"}) ASSERT_TRUE(QDir().mkpath(top + "/" + sub));
    auto files = [&](const QString& folder, int count) {
        for (int i = 0; i < count; ++i) {
            QFile f(top + folder + "/file " + QString::number(i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(i % 7, 'x'));
        }
    };
    files("", 400);    // two records: the folder's own and a piece
    files("/a", 700);  // three
    files("/a/x", 3);
    files("/b", 300);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    std::string failing;
    if (c.failingIn) {
        FolderEntries entries;
        const std::string in = QFile::encodeName(top).toStdString() + c.failingIn + "/";
        ASSERT_FALSE(FileSystem::posix().listFolder(in, entries));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries.type(i) == EntryType::File) names.emplace_back(entries.name(i));
        ASSERT_GT(names.size(), std::size_t(c.failingAt));
        failing = in + names[std::size_t(c.failingAt)];
    }
    auto arrange = [&](test::FailingFileSystem& fs) {
        if (!failing.empty()) fs.failPath(Op::Stat, failing, EIO, 1);
    };
    const QString folder = QFile::decodeName(QFile::encodeName(top));
    test::FailingFileSystem oneFs;
    arrange(oneFs);
    const Walked one = walk(oneFs, folder, 1, c.answer, c.stopAt);
    ASSERT_EQ(one.asked.size(), failing.empty() ? 0 : 1);
    for (int threads : {2, 3, 8}) {
        test::FailingFileSystem fs;
        arrange(fs);
        const Walked many = walk(fs, folder, threads, c.answer, c.stopAt);
        SCOPED_TRACE(threads);
        EXPECT_EQ(many.end, one.end);
        if (c.stopAt) {
            // Several threads stop at the next folder, one thread after the first branch below:
            // the block of the folder being read is written whole all the same.
            const std::size_t at =
                one.listing.find("Directory: " + QFile::encodeName(top).toStdString() + c.stopAt);
            ASSERT_NE(at, std::string::npos);
            const std::size_t end = one.listing.find("\r\nVolume:", at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(many.listing, one.listing.substr(0, end));
            continue;
        }
        expectTheSameWalk(many, one);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelWalkBigFolders,
    ::testing::Values(
        BigFolderCase{"whole", nullptr, 0, Dialogs::Answer::Ignore, nullptr},
        BigFolderCase{"stopped_from_the_start", nullptr, 0, Dialogs::Answer::Ignore, ""},
        BigFolderCase{"stopped_in_a_big_folder", nullptr, 0, Dialogs::Answer::Ignore, "/a/"},
        BigFolderCase{"ignore_in_a_piece", "/a", 400, Dialogs::Answer::Ignore, nullptr},
        BigFolderCase{"retry_in_the_last_piece", "/a", 650, Dialogs::Answer::Retry, nullptr},
        BigFolderCase{"abort_in_a_piece", "/a", 300, Dialogs::Answer::Abort, nullptr},
        BigFolderCase{"abort_in_the_folders_own_record", "/a", 100, Dialogs::Answer::Abort,
                      nullptr},
        BigFolderCase{"abort_in_a_piece_of_the_top", "", 300, Dialogs::Answer::Abort, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

std::string subfolderName(int i) {
    std::string name(1, 's');
    name += std::to_string(i);
    return name;
}

// Folders of a tree that exists only in the reader: 100 subfolders a folder, two levels down.
class MadeUpFolders : public FolderReader {
public:
    explicit MadeUpFolders(std::atomic<std::int64_t>& reads) : reads_(reads) {}
    void read(FolderRecord& record) override {
        record.block = record.path;
        if (record.depth < 2)
            for (int i = 0; i < 100; ++i) {
                const std::string name = subfolderName(i);
                record.subfolders.add(name, EntryType::Folder);
                record.subfolderNames.add(name, EntryType::Folder);
            }
        ++reads_;
    }

private:
    std::atomic<std::int64_t>& reads_;
};

void preOrder(const std::string& path, int depth, std::vector<std::string>& out) {
    out.push_back(path);
    if (depth < 2)
        for (int i = 0; i < 100; ++i)
            preOrder(path + "s" + std::to_string(i) + "/", depth + 1, out);
}

// However far the workers could read ahead, they wait once the records not yet written reach
// the bound, and go on when the writer makes room; the writer gets every folder in order.
TEST(ParallelWalkAhead, TheRecordsWaitingStayBoundedWhileTheWriterLags) {
    constexpr int kWorkers = 4;
    std::atomic<std::int64_t> reads{0};
    std::atomic<bool> stop{false};
    FolderRecord top;
    top.path = "/t/";
    std::vector<std::string> want;
    preOrder(top.path, 0, want);
    ASSERT_GT(want.size(), ParallelWalk::kAheadFolders * 2);

    std::vector<std::string> got;
    std::int64_t mostAhead = 0;
    auto writer = std::async(std::launch::async, [&] {
        ParallelWalk walk(
            kWorkers, [&] { return std::make_unique<MadeUpFolders>(reads); }, std::move(top), stop);
        std::int64_t written = 0;
        while (FolderRecord* record = walk.next([] {})) {
            got.push_back(record->block);
            // A writer held up at the start, by a slow disk or a question: the room fills.
            if (written++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            mostAhead = std::max(mostAhead, reads.load() - written);
        }
    });
    if (writer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        stop = true;  // lets the writer end, so that the test can fail instead of hanging
        writer.wait();
        FAIL() << "the walk did not end within 60 s; " << got.size() << " of " << want.size()
               << " folders written";
    }
    EXPECT_EQ(got, want);
    EXPECT_LE(mostAhead, std::int64_t(ParallelWalk::kAheadFolders) + kWorkers);
    EXPECT_GE(mostAhead, std::int64_t(ParallelWalk::kAheadFolders) / 2) << "the room never filled";
}

// A folder that is removed while its siblings are read is named as not found; the rest is
// listed as one thread lists it.
class VanishingFileSystem : public test::FailingFileSystem {
public:
    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        if (!vanish.empty() && folder.ends_with(vanish))
            QDir(QFile::decodeName(folder.c_str())).removeRecursively();
        return FailingFileSystem::listFolder(folder, entries);
    }
    std::string vanish;
};

TEST(ParallelWalkVanishing, AFolderGoneWhileItsSiblingsAreWalked) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString top = tmp.path() + "/Disk";
    auto build = [&] {
        for (const char* name : {"a", "b", "c", "d"})
            for (int i = 0; i < 20; ++i)
                ASSERT_TRUE(QDir().mkpath(top + "/" + name + "/sub" + QString::number(i)));
    };
    Walked walks[2];
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(QDir(top).removeRecursively() || !QDir(top).exists());
        build();
        VanishingFileSystem fs;
        fs.vanish = "/Disk/b/";
        walks[run] = walk(fs, top, run == 0 ? 1 : 8);
    }
    EXPECT_EQ(walks[1].listing, walks[0].listing);
    EXPECT_EQ(walks[1].problems, walks[0].problems);
    EXPECT_EQ(walks[0].end, WalkEnd::Whole);
    EXPECT_EQ(walks[0].problems,
              QFile::decodeName(QFile::encodeName(top)) + "/b/ File not found (invalid name)\r\n");
    EXPECT_NE(walks[1].listing.find("/Disk/d/sub19/"), std::string::npos);
}

}  // namespace
}  // namespace brindle
