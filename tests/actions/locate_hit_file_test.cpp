/*
 * Checks how the volume, folder and name of a hit row lead back to a file on disk, and which
 * failures are shown and which stay silent. Tests first build a folder tree with touch and a table
 * of locations with location, then call locate, which hands both to LocateHitFile together with
 * dialogs that record their messages and a file system that can be told to fail. A file or folder
 * that is simply gone gives an empty result without a message; a path the system rejects, or a
 * folder that cannot be read, gives a message.
 */
#include "actions/locate_hit_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/failing_file_system.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"

namespace brindle {
namespace {

// One name held against one pattern. Both texts are UTF-8 and become QString before the match.
struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class FilePattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FilePattern, StarIsAnyRunAndQuestionMarkOneCharacter) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(matchesFilePattern(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)),
              c.matches)
        << c.pattern << " ~ " << c.name;
}

// In so?g* the question mark takes the n of sonxg.mp3, and g then meets x, so nothing matches. In
// *ab the star has to take exactly the first a of aab. A lone star accepts even an empty name,
// while an empty pattern does not accept x.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilePattern,
    ::testing::Values(PatternCase{"song.mp3*", "song.mp3", true},
                      PatternCase{"song*", "song and dance.mp3", true},
                      PatternCase{"so?g*", "sonxg.mp3", false},
                      PatternCase{"T?ky?.mp3*", "Tōkyō.mp3", true},  // one code point each
                      PatternCase{"?*", "😀", true},                  // outside the BMP
                      PatternCase{"*ab", "aab", true},               // the star backs off
                      PatternCase{"a*b*c", "a-b-x", false},
                      PatternCase{"Song*", "song.mp3", false},  // case counts
                      PatternCase{"*", "", true}, PatternCase{"", "x", false}));

// A real folder tree under a temporary root. In texts "@" stands for the root's path.
class LocateHitFileTest : public ::testing::Test {
protected:
    // A text without @ comes back unchanged; the case with its location at / and the cases that
    // expect an empty folder rely on that.
    QString at(const char* text) const {
        return QString::fromUtf8(text).replace(u'@', root.path());
    }
    void touch(const char* path) { ASSERT_TRUE(test::writeBytes(at(path), "x")); }
    void location(const char* description, const char* path) {
        locations.rows.append({QString::fromUtf8(description), at(path)});
    }
    // The folder goes through at like the paths of touch and location, while the volume and name
    // are passed as they stand, so an @ in them would stay an @.
    LocatedFile locate(const char* volume, const char* folder, const char* name) {
        return LocateHitFile(HitRow{QString::fromUtf8(volume), at(folder), QString::fromUtf8(name)},
                             locations, dialogs, fs);
    }

    QTemporaryDir root;
    LocationTable locations;
    test::ScriptedDialogs dialogs;
    // Until a test sets a failure, this answers from the real disk, so locate finds the files that
    // touch made.
    test::FailingFileSystem fs;
};

// One lookup: the path of the location, the two columns of the hit row, and the folder and name
// expected back. The volume is Music in all cases.
struct LookupCase {
    const char* what;
    const char* locationPath;
    const char* folderColumn;
    const char* nameColumn;
    const char* foundFolder;  // empty: nothing found
    const char* foundName;
};

class LocateHitFileCases : public LocateHitFileTest,
                           public ::testing::WithParamInterface<LookupCase> {};

// All cases run against the same tree, so the file looked for stands beside others that must not
// be taken for it, such as a hidden file and a folder with the name of a song.
TEST_P(LocateHitFileCases, FindsTheFileOnDiskOrNothingSilently) {
    const LookupCase& c = GetParam();
    touch("@/music/rock/song.mp3");
    touch("@/music/top.mp3");
    touch("@/music/rock/.hidden.mp3");
    touch("@/music/rock/Tōkyō Blues.mp3");
    touch(
        "@/music/rock/A very long name that the listing cut at sixty-five characters of "
        "its length.mp3");
    ASSERT_TRUE(QDir().mkpath(at("@/music/rock/subfolder.mp3")));
    location("Music", c.locationPath);

    const LocatedFile found = locate("Music", c.folderColumn, c.nameColumn);
    EXPECT_EQ(found.folder, at(c.foundFolder)) << c.what;
    EXPECT_EQ(found.name, QString::fromUtf8(c.foundName)) << c.what;
    EXPECT_TRUE(dialogs.shown.isEmpty()) << c.what;
}

// The name column is treated as the start of a name. In the cut case it ends in "characters o" and
// the file's name goes on with "f its length.mp3", so the full name comes back. In T?ky? each
// question mark stands for one ō. The found folder ends in a separator whether or not the
// location's path does.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateHitFileCases,
    ::testing::Values(
        LookupCase{"path without separator", "@/music", "@/music/rock/", "song.mp3",
                   "@/music/rock/", "song.mp3"},
        LookupCase{"path with separator", "@/music/", "@/music/rock/", "song.mp3", "@/music/rock/",
                   "song.mp3"},
        LookupCase{"file in the location's own folder", "@/music", "@/music/", "top.mp3",
                   "@/music/", "top.mp3"},
        LookupCase{"same, path with separator", "@/music/", "@/music/", "top.mp3", "@/music/",
                   "top.mp3"},
        LookupCase{"location at the root", "/", "@/music/rock/", "song.mp3", "@/music/rock/",
                   "song.mp3"},
        LookupCase{"name cut at 65 characters", "@/music", "@/music/rock/",
                   "A very long name that the listing cut at sixty-five characters o",
                   "@/music/rock/",
                   "A very long name that the listing cut at sixty-five characters of its "
                   "length.mp3"},
        LookupCase{"unrepresentable characters as ?", "@/music", "@/music/rock/", "T?ky? Blues.mp3",
                   "@/music/rock/", "Tōkyō Blues.mp3"},
        LookupCase{"..\\ and ../ removed", "@/music", "@/music/rock/", "..\\../song.mp3",
                   "@/music/rock/", "song.mp3"},
        LookupCase{"hidden file", "@/music", "@/music/rock/", ".hidden.mp3", "", ""},
        LookupCase{"a folder is no file", "@/music", "@/music/rock/", "subfolder.mp3", "", ""},
        LookupCase{"gone since indexing", "@/music", "@/music/rock/", "gone.mp3", "", ""},
        LookupCase{"folder gone", "@/music", "@/music/jazz/", "song.mp3", "", ""}),
    [](const auto& info) {
        // A test name may not hold blanks or punctuation, so these are dropped: "folder gone"
        // becomes foldergone. Two cases must still differ after that, as gtest refuses duplicate
        // names.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(LocateHitFileTest, NoRowOrNoLocationOfThatVolumeFindsNothingSilently) {
    touch("@/music/song.mp3");
    location("Music", "@/music");
    EXPECT_FALSE(LocateHitFile(std::nullopt, locations, dialogs).found());
    EXPECT_FALSE(locate("CD1", "@/music/", "song.mp3").found());     // main or offline listing
    EXPECT_FALSE(locate("Music ", "@/music/", "song.mp3").found());  // exact, not trimmed
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(LocateHitFileTest, OnlyTheFirstLocationOfADescriptionIsSearched) {
    touch("@/b/song.mp3");
    location("Music", "@/a");
    location("Music", "@/b");
    // The first Music row points to a folder that was never made, and the file lies under the
    // second. The lookup stops at the first row and does not fall back to the other.
    EXPECT_FALSE(locate("Music", "@/b/", "song.mp3").found());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(LocateHitFileTest, SeveralMatchesTakeTheFirstInTheFileSystemsOrder) {
    for (int i = 0; i < 20; ++i) touch(("@/music/take " + std::to_string(i) + ".mp3").c_str());
    location("Music", "@/music");
    // The expected name is read from the folder itself, because the order differs between file
    // systems and no fixed name would hold. The name column "take " is the start of all twenty
    // names, so each of them is a match.
    const QStringList unsorted =
        QDir(at("@/music")).entryList(QDir::Files, QDir::Unsorted);  // readdir order
    EXPECT_EQ(locate("Music", "@/music/", "take ").name, unsorted.first());
}

TEST_F(LocateHitFileTest, APathTheSystemRejectsIsABadFileName) {
    touch("@/music/song.mp3");
    location("Music", "@/music");
    // 300 bytes are more than the 255 that common Linux file systems allow for one name.
    const std::string tooLong(300, 'n');
    EXPECT_FALSE(locate("Music", "@/music/", tooLong.c_str()).found());
    // The length of 5 is given because the text holds a NUL, at which a plain conversion would
    // stop and leave just "so".
    EXPECT_FALSE(LocateHitFile(HitRow{"Music", at("@/music/"), QString::fromUtf16(u"so\0ng", 5)},
                               locations, dialogs)
                     .found());
    ASSERT_EQ(dialogs.messages().size(), 2);
    EXPECT_EQ(dialogs.messages()[0],
              QStringLiteral("Bad file name Launching: ") + at("@/music/") +
                  QString::fromStdString(tooLong) +
                  QStringLiteral("\r\nThe file may have been renamed, deleted or moved. Try "
                                 "rescanning the file lists."));
    EXPECT_TRUE(dialogs.messages()[1].startsWith(QStringLiteral("Bad file name Launching: ")));
}

TEST_F(LocateHitFileTest, OtherFailuresShowLaunchErrorWithNumberAndText) {
    // A folder that is a loop of symbolic links cannot be opened, and it is not simply missing.
    ASSERT_TRUE(QFile::link(at("@/loop"), at("@/loop")));
    location("Loop", "@/loop");
    EXPECT_FALSE(locate("Loop", "@/loop/", "song.mp3").found());
    // 40 is the number of ELOOP on Linux. The text after it is the system's own, so the test holds
    // in any language.
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Launch Error: 40 ") +
                                              QString::fromLocal8Bit(std::strerror(ELOOP))});
}

// Errors that cannot be made on disk when running as root, injected through the file system.
TEST_F(LocateHitFileTest, FailuresOfTheFileSystemAreShownOrSkipped) {
    using Op = test::FailingFileSystem::Op;
    const struct {
        const char* what;
        Op op;
        const char* suffix;
        int code;
        // How many entries the listing yields before it fails. With 0 the error comes before
        // song.mp3 and is shown; with 1 the file has already been seen, so it is found and the
        // error is dropped.
        int entriesFirst;
        const char* foundName;  // empty: nothing found
        const char* message;    // empty: nothing shown; else the start of the one message
    } cases[] = {
        {"no permission to list the folder", Op::ListFolder, "/rock/", EACCES, 0, "",
         "Launch Error: 13 "},
        {"a read error before the file", Op::ListFolder, "/rock/", EIO, 0, "", "Launch Error: 5 "},
        {"a read error after the file", Op::ListFolder, "/rock/", EIO, 1, "song.mp3", ""},
        {"the folder went away", Op::ListFolder, "/rock/", ENOENT, 0, "", ""},
        {"a path the system finds too long", Op::ListFolder, "/rock/", ENAMETOOLONG, 0, "",
         "Bad file name Launching: "},
        {"the file went away after the listing", Op::Stat, "/song.mp3", ENOENT, 0, "", ""},
        {"the file cannot be reached", Op::Stat, "/song.mp3", EACCES, 0, "", ""},
    };
    touch("@/music/rock/song.mp3");
    location("Music", "@/music");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The messages of the cases before would otherwise still be counted in the size check
        // below.
        dialogs.shown.clear();
        fs.failPath(c.op, c.suffix, c.code, 1, c.entriesFirst);
        EXPECT_EQ(locate("Music", "@/music/rock/", "song.mp3").name,
                  QString::fromUtf8(c.foundName));
        if (*c.message) {
            ASSERT_EQ(dialogs.messages().size(), 1);
            EXPECT_TRUE(dialogs.messages()[0].startsWith(QString::fromUtf8(c.message)))
                << dialogs.messages()[0].toStdString();
        } else {
            EXPECT_TRUE(dialogs.shown.isEmpty());
        }
    }
    // Each case failed its one call: the same lookup now finds the file.
    EXPECT_EQ(locate("Music", "@/music/rock/", "song.mp3").name, QStringLiteral("song.mp3"));
}

TEST_F(LocateHitFileTest, AFileOfAUtf8ListingIsAskedAboutThroughTheFileSystem) {
    touch("@/music/song.mp3");
    location("Music", "@/music");
    const HitRow row{QStringLiteral("Music"), at("@/music/"), QStringLiteral("song.mp3"), true};
    fs.failPath(test::FailingFileSystem::Op::Stat, "/song.mp3", EACCES);
    // The first lookup uses up the failure and finds nothing; the second reaches the disk and
    // finds the file. This shows that the lookup of such a row goes through the given file system.
    EXPECT_FALSE(LocateHitFile(row, locations, dialogs, fs).found());
    EXPECT_EQ(LocateHitFile(row, locations, dialogs, fs).name, QStringLiteral("song.mp3"));
}

TEST_F(LocateHitFileTest, TheFolderIsNotKeptOpenAfterTheLookup) {
    touch("@/music/song.mp3");
    location("Music", "@/music");
    // No file system is passed here, so it is the default one whose descriptors are looked at
    // below.
    ASSERT_TRUE(
        LocateHitFile(HitRow{"Music", at("@/music/"), "song.mp3"}, locations, dialogs).found());
    const QString folder = at("@/music");
    // Linux lists the open descriptors of the process here as links to what they name. The System
    // filter is needed for links that lead to no path, such as those of pipes and sockets.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : descriptors.entryList(QDir::AllEntries | QDir::System))
        EXPECT_NE(QFile::symLinkTarget(descriptors.filePath(fd)), folder)
            << "an open descriptor still names the folder";
}

}  // namespace
}  // namespace brindle
