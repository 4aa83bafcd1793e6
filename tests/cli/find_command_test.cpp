/*
 * Runs the built brindle-cli as a child process and checks its exit status, its output and its
 * messages, mostly to the letter. Tests that name their listing files on the command line go
 * mainly through cli; the ConfiguredFind fixture instead builds a private home with settings,
 * location tables and listings, and calls run. Hits go to stdout, counts and messages to stderr.
 * Status 0 means that all went through, 1 that something could not be searched, read or written,
 * and 2 that the command line was wrong. In the listings built here, a Volume and a Directory line
 * apply to the file lines after them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/settings_store.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace {

// What one run left behind. The two texts are decoded as UTF-8, whatever the encoding of the
// listings that were searched.
struct Result {
    int exitCode;
    QString out, err;
    bool finished = true;  // false: killed after the time limit
};

// Runs brindle-cli to its end with the caller's environment, apart from the language and, if one
// is given, the cache folder. An empty cacheHome leaves the user's own cache in use, so tests that
// build an index pass a folder of their own.
Result cli(const QStringList& args, const QString& cacheHome = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!cacheHome.isEmpty()) env.insert("XDG_CACHE_HOME", cacheHome);
    env.insert("LANG", "en_US.UTF-8");
    // LC_ALL outranks LANG, so a value inherited from the caller would undo the line above.
    env.remove("LC_ALL");
    p.setProcessEnvironment(env);
    p.start(BRINDLE_CLI, args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The two listings that most tests share. They hold 7 and 4 file lines, which the counts expected
// below depend on; tests that need more lines, or an index, work on a copy.
const QString kWindows = BRINDLE_TEST_DATA "/windows-crlf-1252.txt";
const QString kPosix = BRINDLE_TEST_DATA "/posix-lf.txt";

TEST(FindCommand, PrintsHitRowsInOrderAndCounts) {
    const Result r =
        cli({"find", "--match", "40", "jazz live", kWindows, "/no/such/listing.txt", kPosix});
    EXPECT_EQ(r.exitCode, 1);  // one of the files was not searched
    // Each of the two words is worth 50, so with --match 40 one is enough. A word may be found in
    // the folder as well as in the name: notes.txt gets its 50 from the folder Jazz, and Big Band
    // Live.wav gets 100 from folder and name together.
    EXPECT_EQ(r.out,
              "050%\tMusic Disk\t\\Music\\Jazz\\\tnotes.txt\t0.00mb\tMar, 14 04\n"
              "050%\tMusic Disk\t\\Music\\Jazz\\\tCafé del Mar - Él.mp3\t5.00mb\tJul, 04 03\n"
              "100%\tMusic Disk\t\\Music\\Jazz\\\tBig Band Live.wav\t1430.51mb\tDec, 31 99\n"
              "100%\tMusic Disk\t\\Music\\Jazz\\Live\\\tSeñor Blue (live).mp3\t4.00mb\tJan, 02 01\n"
              "100%\tMusic Disk\t\\Music\\Jazz\\Live\\\tÉCOLE JAZZ.ogg\t0.00mb\tFeb, 29 04\n"
              "050%\tMusic Disk\t\\Music\\Rock\\\tJazz is not here.txt\t0.00mb\tMay, 05 05\n"
              "050%\tMusic Disk\t\\Music\\Rock\\\tshort line jazz\t0.00mb\tDec, 30 99\n"
              "050%\tPhotos 2004\t/photos/2004/holiday/\tsunset jazz.jpg\t1.00mb\tAug, 02 04\n");
    // The message for the missing file comes before the counts, and the run goes on to the listing
    // after it: 7 lines of the first and 4 of the last make the 11 files searched.
    EXPECT_EQ(r.err,
              "Listing file not found: /no/such/listing.txt\nFiles Searched: 11\nItems Found: 8\n");
}

TEST(FindCommand, WindowsAndPosixListingsReadAlike) {
    // Folder and volume texts, CR LF and LF line ends, a last line without its end, a volume
    // line holding the marker twice.
    const Result r = cli({"find", "--match", "0", "holiday", kPosix});
    // The first three rows match through their folder, /photos/2004/holiday/, and the last through
    // its own name. The two blanks inside the volume Backup  2 are kept.
    EXPECT_EQ(r.out,
              "100%\tPhotos 2004\t/photos/2004/holiday/\tbeach.jpg\t1.95mb\tAug, 01 04\n"
              "100%\tPhotos 2004\t/photos/2004/holiday/\tsunset jazz.jpg\t1.00mb\tAug, 02 04\n"
              "100%\tPhotos 2004\t/photos/2004/holiday/\tpagefile.sys\t0.00mb\tAug, 03 04\n"
              "100%\tBackup  2\t/backup/\tholiday-list.txt\t0.00mb\tJan, 01 10\n");
    EXPECT_TRUE(r.err.endsWith("Files Searched: 4\nItems Found: 4\n"));
}

TEST(FindCommand, Utf8AndCodePageListingsInOneRun) {
    // A UTF-8 listing (its mark first) beside the 8-bit one: a word typed in Japanese, one in
    // Cyrillic of another case; an ill-formed byte printed as U+FFFD and a name of 65
    // characters, 21 of them Japanese, that keeps its size and date.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 44 letters and 21 characters of three bytes each make 65 characters in 107 bytes, so a
    // column counted in bytes lies elsewhere than one counted in characters.
    std::string name65(44, 'a');
    for (int i = 0; i < 21; ++i) name65 += "\xE6\x97\xA5";
    std::string listing =
        "\xEF\xBB\xBF\r\nVolume:    \xE9\x9F\xB3\xE6\xA5\xBD\r\n"
        "Directory: \\\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0\\\r\n\r\n";
    // The 11 blanks pad the name up to the size column. 1,234 bytes are about a thousandth of a
    // megabyte and print as 0.00mb, so it is the date, Mar, 14 04, that shows the columns were
    // read.
    listing += name65 + std::string(11, ' ') + "1,234 bytes 3/14/2004 9:26:53 PM\r\n";
    // The byte C3 opens a sequence of two bytes, but a blank follows it, so it is ill-formed. The
    // line has no size or date and gets 0.00mb and Dec, 30 99.
    listing += "jazz \xC3 live.mp3\r\n";
    const QString path = dir.filePath("utf8.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(listing.data(), qint64(listing.size()));
    f.close();
    const Result r =
        cli({"find", "--match", "0", QString::fromUtf8("\xE6\x97\xA5 \xD0\xBC\xD0\xA3\xD0\xB7"),
             path, kWindows});
    // The first row has the Japanese word in its name and the Cyrillic one in its folder, which
    // makes 100; the second has just the folder, which makes 50. The Windows listing adds no row,
    // so even --match 0 wants at least one word found.
    EXPECT_EQ(
        r.out,
        QString::fromUtf8(
            "100%"
            "\t\xE9\x9F\xB3\xE6\xA5\xBD\t\\\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0\\\t") +
            QString::fromStdString(name65) +
            QString::fromUtf8(
                "\t0.00mb\tMar, 14 04\n"
                "050%"
                "\t\xE9\x9F\xB3\xE6\xA5\xBD\t\\\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0\\\t"
                "jazz \xEF\xBF\xBD live.mp3\t0.00mb\tDec, 30 99\n"));
    EXPECT_EQ(r.exitCode, 0);
}

// Rows of a folder whose texts are long, then of one whose texts are short, and back.
TEST(FindCommand, LongAndShortFolderTextsInTurn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 90 letters between two backslashes, 92 characters in all, against the 3 of the short folder.
    const std::string longFolder = "\\" + std::string(90, 'f') + "\\";
    std::string listing;
    for (const std::string& folder : {longFolder, std::string("\\a\\"), longFolder})
        listing += "\r\nVolume:    Disk\r\nDirectory: " + folder + "\r\n\r\nsong.mp3\r\n";
    const QString path = dir.filePath("long.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(listing.data(), qint64(listing.size()));
    f.close();
    const Result r = cli({"find", "song", path});
    const QString longRow =
        QString::fromStdString("100%\tDisk\t" + longFolder + "\tsong.mp3\t0.00mb\tDec, 30 99\n");
    // The output is compared whole, so a remainder of the long folder in the short row, or a long
    // one cut to the length of the short, would show.
    EXPECT_EQ(r.out, longRow + "100%\tDisk\t\\a\\\tsong.mp3\t0.00mb\tDec, 30 99\n" + longRow);
}

TEST(FindCommand, UsageErrorsAndHelp) {
    // The first line of stderr for each wrong command line; the usage text follows it.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"find"}, "brindle-cli find: a query is needed"},
        {{"find", "--bogus", "a", "b"}, "brindle-cli find: unknown option"},
        {{"find", "--match"}, "brindle-cli find: --match needs a value"},
        {{"find", "jazz", "--listing"}, "brindle-cli find: --listing needs a value"},
        {{"find", "--threads", "0", "jazz"},
         "brindle-cli find: --threads needs a number of 1 or more"},
        {{"find", "--threads", "two", "jazz"},
         "brindle-cli find: --threads needs a number of 1 or more"},
        {{"find", "--listing", "", "jazz"}, "brindle-cli find: --listing needs a file name"},
        {{"find", "--listing", kPosix, "jazz", kWindows},
         "brindle-cli find: --listing cannot be combined with listing files"},
        {{}, "Usage: brindle-cli COMMAND [OPTIONS]"},
        {{"nonsense"}, "brindle-cli: unknown command 'nonsense'"}};
    // A wrong command line gives status 2 and leaves stdout empty, so a script that reads the hits
    // never takes the usage text for rows.
    for (const auto& [args, first] : cases) {
        const Result r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.section(u'\n', 0, 0), first) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Usage: brindle-cli")) << r.err.toStdString();
        EXPECT_EQ(r.out, "");
    }
    // Help wherever it stands among the options; after "--" it is a query.
    for (const QStringList& args :
         {QStringList{"find", "--help"}, QStringList{"find", "jazz", "-h"},
          QStringList{"find", "--match", "5", "--help", kPosix}}) {
        const Result help = cli(args);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.contains("--listing FILE"));
        EXPECT_TRUE(
            help.out.startsWith("Usage: brindle-cli find [OPTIONS] QUERY [LISTING_FILE...]\n"));
        EXPECT_EQ(help.err, "");
    }
    // Here --help is the word to search for and the listing is the file. Nothing matches, and the
    // status is still 0: a search without hits is not a failure.
    const Result query = cli({"find", "--", "--help", kPosix});
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_TRUE(query.err.endsWith("Items Found: 0\n"));
}

TEST(FindCommand, EveryThreadCountPrintsTheSameRows) {
    // Several chunks of the parallel scan, folders cut by their edges.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string listing;
    // The volume changes after 50 folders, and one folder in three has jazz in its path. There all
    // 30 files are hits; in the other two just the 8 whose number divides by 4, named live. That
    // makes 30 + 8 + 8 = 46 hits in three folders, spread over the whole file.
    for (int folder = 0; listing.size() < 900000; ++folder) {
        listing += "\r\nVolume:    Disk " + std::to_string(folder / 50) + "\r\nDirectory: \\f" +
                   std::to_string(folder) + (folder % 3 ? "\\" : "\\jazz\\") + "\r\n\r\n";
        for (int i = 0; i < 30; ++i)
            listing += (i % 4 ? "song " : "live ") + std::to_string(i) + ".mp3\r\n";
    }
    const QString path = dir.filePath("big.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(listing.data(), qint64(listing.size()));
    f.close();
    const Result one = cli({"find", "--threads", "1", "--match", "40", "jazz live", path});
    EXPECT_EQ(one.exitCode, 0);
    // Guards the comparisons below, which would prove little if the one-thread run had found next
    // to nothing.
    EXPECT_GT(one.out.count('\n'), 1000);
    for (const char* threads : {"2", "7"}) {
        const Result many =
            cli({"find", "--threads", threads, "--stats", "--match", "40", "jazz live", path});
        EXPECT_EQ(many.exitCode, 0);
        // Compared with == inside EXPECT_TRUE, so a difference prints the thread count and not two
        // outputs of many thousand characters.
        EXPECT_TRUE(many.out == one.out) << threads;
        // The lines of --stats follow the usual counts, so the stderr of the plain run has to be
        // the beginning of this one.
        EXPECT_TRUE(many.err.startsWith(one.err)) << many.err.toStdString();
        EXPECT_TRUE(many.err.contains(QStringLiteral("Threads: %1 requested").arg(threads)))
            << many.err.toStdString();
        EXPECT_TRUE(many.err.contains(QStringLiteral("Bytes read: %1\n").arg(listing.size())))
            << many.err.toStdString();
        EXPECT_TRUE(many.err.contains("Kernel: ")) << many.err.toStdString();
    }
}

// prepare builds an index that find then answers from, with the rows and counts of --scan;
// a listing changed since is read whole again.
TEST(PrepareCommand, FindAnswersFromTheIndexWithTheRowsOfAFullRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Enough other lines that the query's few make the index worth its reads.
    QByteArray bytes = brindle::test::readBytes(kWindows) + "\r\nDirectory: \\other\\\r\n";
    // None of these names holds jazz or live, and neither does their folder \other\, so they add
    // lines to the listing but no hits.
    for (int i = 0; i < 500; ++i) bytes += "file " + QByteArray::number(i) + ".txt\r\n";
    const QString listing = dir.filePath("music.txt");
    ASSERT_TRUE(brindle::test::writeBytes(listing, bytes));
    // The missing file makes the status 1, but the listing before it is still indexed.
    const Result built = cli({"prepare", listing, "/no/such/listing.txt"}, dir.filePath("cache"));
    EXPECT_EQ(built.exitCode, 1);
    // 507 is the 7 file lines of the Windows listing and the 500 added above.
    EXPECT_TRUE(built.out.startsWith(listing + ": 507 file lines, index of "))
        << built.out.toStdString();
    EXPECT_EQ(built.err, "Listing file not found: /no/such/listing.txt\n");
    EXPECT_EQ(QDir(dir.filePath("cache/Brindle/index")).entryList(QDir::Files).size(), 1);

    // Runs the same query over the same listing, with the cache folder that prepare wrote to.
    // Options go before the query, so --scan is read as an option and not as a listing file.
    const auto find = [&](const QStringList& options) {
        return cli(QStringList{"find", "--stats", "--match", "40"} + options +
                       QStringList{"jazz live", listing},
                   dir.filePath("cache"));
    };
    // Keeps the part of stderr before the Kernel line. What follows it tells how the listing was
    // read and has to differ between the two runs.
    const auto counts = [](const QString& err) { return err.left(err.indexOf("Kernel:")); };
    const Result indexed = find({});
    const Result scanned = find({"--scan"});
    EXPECT_EQ(indexed.exitCode, 0);
    EXPECT_FALSE(indexed.out.isEmpty());
    // Read together with the check that the output is not empty: two empty outputs would be equal
    // as well.
    EXPECT_EQ(indexed.out, scanned.out);
    EXPECT_EQ(counts(indexed.err), counts(scanned.err));
    EXPECT_TRUE(indexed.err.endsWith("Listing: " + listing + ": answered from its index\n"))
        << indexed.err.toStdString();
    EXPECT_TRUE(scanned.err.endsWith("Listing: " + listing + ": read whole (--scan)\n"));

    QFile f(listing);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The line is added after prepare has run, so the index no longer fits the listing. It stands
    // at the end of the file, and hits are printed in the order of the file, so it has to be the
    // last row.
    f.write("live jazz at the end\r\n");
    f.close();
    const Result stale = find({});
    EXPECT_TRUE(stale.out.endsWith("live jazz at the end\t0.00mb\tDec, 30 99\n"))
        << stale.out.toStdString();
    EXPECT_TRUE(stale.err.endsWith("Listing: " + listing + ": read whole (no fresh index)\n"));
}

// --threads sets how many threads read each listing file; the index is the same.
TEST(PrepareCommand, ThreadsAreANumberOfOneOrMore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString listing = dir.filePath("music.txt");
    ASSERT_TRUE(brindle::test::writeBytes(listing, brindle::test::readBytes(kWindows)));
    const Result built = cli({"prepare", "--threads", "3", listing}, dir.filePath("cache"));
    EXPECT_EQ(built.exitCode, 0) << built.err.toStdString();
    EXPECT_EQ(QDir(dir.filePath("cache/Brindle/index")).entryList(QDir::Files).size(), 1);
    // -2 is taken as the value of --threads and refused as a number; it is not read as an unknown
    // option.
    for (const char* wrong : {"0", "-2", "many"}) {
        const Result refused = cli({"prepare", "--threads", wrong, listing}, dir.filePath("cache"));
        EXPECT_EQ(refused.exitCode, 2) << wrong;
        EXPECT_TRUE(
            refused.err.startsWith("brindle-cli prepare: --threads needs a number of 1 or more\n"))
            << refused.err.toStdString();
    }
}

// The text expected below spans two lines, with the pointer to the command's own help on the
// second.
TEST(Commands, TheCommandListNamesEachCommandsHelp) {
    const Result r = cli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("Usage: brindle-cli COMMAND [OPTIONS]\n\nCommands:\n"));
    EXPECT_TRUE(
        r.out.contains("  find    search the configured sources or given listing files "
                       "for words\n          (brindle-cli find --help)\n"));
}

// The libraries a brindle-cli run starts, by file name, as the dynamic loader reports them.
QStringList loadedLibraries(const QStringList& args, const QString& cacheHome) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes the loader of glibc report on stderr the libraries it finds and initialises, mixed
    // with what the program itself writes there.
    env.insert("LD_DEBUG", "libs");
    env.insert("XDG_CACHE_HOME", cacheHome);
    p.setProcessEnvironment(env);
    p.start(BRINDLE_CLI, args);
    if (!p.waitForFinished(60000)) {
        // A function that returns a value cannot use ASSERT_TRUE, so the failure is recorded by
        // hand and an empty list returned.
        ADD_FAILURE() << "brindle-cli " << args.join(u' ').toStdString() << " did not end";
        return {};
    }
    EXPECT_EQ(p.exitCode(), 0) << args.join(u' ').toStdString();
    QStringList loaded;
    for (const QString& line : QString::fromUtf8(p.readAllStandardError()).split(u'\n')) {
        const qsizetype at = line.indexOf(QStringLiteral("calling init: "));
        // 14 is the length of the marker "calling init: ". The library's path follows it, and its
        // file name is kept, so the result does not depend on where the libraries are installed.
        if (at >= 0) loaded.append(QFileInfo(line.sliced(at + 14).trimmed()).fileName());
    }
    return loaded;
}

// A search, an index or a prepare from a script loads the libraries its code calls: none of the
// window's, and not the network's or the archives' (with theirs, their start is most of a quick
// search's).
TEST(Commands, LoadNeitherTheWindowsNorTheNetworksLibraries) {
    QTemporaryDir tmp;
    const QString listing = tmp.path() + "/posix.txt";
    // prepare and the later find work on this copy. The first run reads the original, so it does
    // not meet the index built for the copy.
    ASSERT_TRUE(QFile::copy(kPosix, listing));
    // The order matters: prepare builds the index in the shared cache folder, and the find after
    // it can then answer from it. Both ways of answering are checked for their libraries.
    const QStringList runs[] = {
        {"find", "--match", "0", "holiday", kPosix},
        {"prepare", listing},
        {"find", "--match", "0", "holiday", listing},  // answered from the index just built
        {"index", "--output", tmp.path() + "/out.txt", tmp.path()},
        {"--help"},
    };
    for (const QStringList& args : runs) {
        const QStringList loaded = loadedLibraries(args, tmp.path() + "/cache");
        // Shows that the loader's report was read at all; with an empty list the checks below
        // would pass without looking at anything.
        EXPECT_TRUE(loaded.contains(QStringLiteral("libQt6Core.so.6")))
            << loaded.join(u' ').toStdString();
        for (const QString& lib : loaded)
            EXPECT_FALSE(lib.startsWith(QStringLiteral("libQt6Gui")) ||
                         lib.startsWith(QStringLiteral("libQt6Widgets")) ||
                         lib.startsWith(QStringLiteral("libQt6DBus")) ||
                         lib.startsWith(QStringLiteral("libQt6Network")) ||
                         lib.startsWith(QStringLiteral("libzip")))
                << args.join(u' ').toStdString() << " loads " << lib.toStdString();
    }
}

TEST(FindCommand, MatchIsReadLikeTheWindowsBox) {
    // "abc" reads as 1, so the one-of-two-words lines (50) are hits too; 150 reads as 100: none.
    EXPECT_EQ(cli({"find", "--match", "abc", "beach nothing", kPosix}).out.count('\n'), 1);
    // beach alone scores 100 on beach.jpg, so with the limit read as 100 a score has to be above
    // the limit, not equal to it.
    EXPECT_EQ(cli({"find", "--match", "150", "beach", kPosix}).out, "");
}

TEST(FindCommand, IgnoreAccentsFindsLettersWithAndWithoutThem) {
    // Each of the three words is worth 33, so --match 30 lets a row in on one of them. Without the
    // option école still finds ÉCOLE, as case does not count, but cafe does not find Café.
    const QString query = QString::fromUtf8("cafe senor \u00E9cole");
    const Result exact = cli({"find", "--match", "30", query, kWindows});
    EXPECT_EQ(exact.out,
              "033%\tMusic Disk\t\\Music\\Jazz\\Live\\\t\u00C9COLE JAZZ.ogg\t0.00mb\tFeb, 29 04\n");
    const Result blind = cli({"find", "--ignore-accents", "--match", "30", query, kWindows});
    EXPECT_EQ(
        blind.out,
        "033%\tMusic Disk\t\\Music\\Jazz\\\tCaf\u00E9 del Mar - \u00C9l.mp3\t5.00mb\tJul, 04 03\n"
        "033%\tMusic Disk\t\\Music\\Jazz\\Live\\\tSe\u00F1or Blue (live).mp3\t4.00mb\tJan, 02 01\n"
        "033%\tMusic Disk\t\\Music\\Jazz\\Live\\\t\u00C9COLE JAZZ.ogg\t0.00mb\tFeb, 29 04\n");
    EXPECT_EQ(blind.exitCode, 0);
    EXPECT_TRUE(cli({"find", "--help"}).out.contains("--ignore-accents"));
}

// brindle-cli without listing files: the desktop program's settings and location tables, read
// from a private home so that the user's own are never touched.
class ConfiguredFind : public ::testing::Test {
protected:
    // The config, share and catalogues folders are left out on purpose: a test that starts without
    // them can see whether the program creates any.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(work));
    }

    // Runs brindle-cli in the work folder with home, configuration and data folders moved below
    // root. finished tells a run that ended from one still waiting after 60 seconds, whose exit
    // code would mean nothing.
    Result run(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANG", "en_US.UTF-8");
        env.remove("LC_ALL");
        // HOME is set beside the two XDG folders, so a path derived from the home folder also ends
        // up below root.
        env.insert("HOME", root.path() + "/home");
        env.insert("XDG_CONFIG_HOME", root.path() + "/config");
        env.insert("XDG_DATA_HOME", root.path() + "/share");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work);  // no stray defaults.txt
        p.start(BRINDLE_CLI, args);
        const bool finished = p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError()), finished};
    }

    // Saves one setting before a run. app names the settings file: Brindle is the default one, and
    // a listing's full path stands for the settings of that listing.
    void setting(const QString& key, const QString& value, const QString& app = "Brindle") {
        ASSERT_TRUE(store.save(app, key, value));
    }

    // A listing of one folder whose files are the given names.
    static void writeListing(const QString& path, const QByteArray& volume,
                             const QList<QByteArray>& names) {
        QByteArray bytes = "\r\nVolume:    " + volume + "\r\nDirectory: /\r\n\r\n";
        for (const QByteArray& name : names) bytes += name + "\r\n";
        ASSERT_TRUE(brindle::test::writeBytes(path, bytes));
    }
    static void writeLocations(const QString& path, const QByteArray& rows) {
        ASSERT_TRUE(brindle::test::writeBytes(path, rows));
    }

    // "volume/name" of each hit row, in the order printed.
    static QStringList hits(const Result& r) {
        QStringList out;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
            const QStringList cols = line.split('\t');
            // A row has six fields: score, volume, folder, name, size and date. One with another
            // number of fields becomes an entry marked malformed, so it shows up in the comparison
            // and is not dropped.
            out += cols.size() == 6 ? cols[1] + "/" + cols[3] : "malformed: " + line;
        }
        return out;
    }

    // Every file and folder below root, relative to it.
    QStringList tree() const {
        QStringList out;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) out += QDir(root.path()).relativeFilePath(it.next());
        // The iterator gives no fixed order, so the list is sorted to make two trees comparable.
        out.sort();
        return out;
    }

    // Has to stay the first member: the ones below are built from its path, and members are
    // initialised in the order they are declared.
    QTemporaryDir root;
    QString work = root.path() + "/work";
    QString dataFolder = root.path() + "/share/Brindle/";  // the default LocalFolder
    QString catalogues = root.path() + "/catalogues/";
    // Lies below the folder that run passes as XDG_CONFIG_HOME, so what a test saves here is what
    // brindle-cli reads.
    brindle::SettingsStore store{root.path() + "/config/Brindle"};
};

TEST_F(ConfiguredFind, SearchesLocalThenMainThenOfflineAndWritesNothing) {
    setting("LocalFolder", catalogues);
    setting("TextFile", "main.txt");
    // The listing of a location is its description with .txt in LocalFolder; the second column is
    // not a listing. Disk C has no listing, and it stands between A and B to show that the run
    // goes on after it.
    writeLocations(catalogues + "Locations.txt",
                   "\"Disk A\",\"/mnt/a\"\r\n\"Disk C\",\"/mnt/c\"\r\n\"Disk B\",\"/mnt/b\"\r\n");
    writeLocations(catalogues + "OfflineLocations.txt",
                   ("\"Old CDs\",\"" + root.path() + "/old.txt\"\r\n").toUtf8());
    writeListing(catalogues + "Disk A.txt", "A", {"jazz a1", "rock a2", "jazz a3"});
    writeListing(catalogues + "Disk B.txt", "B", {"jazz b1"});
    writeListing(catalogues + "main.txt", "Main", {"pop m1", "jazz m2"});
    writeListing(root.path() + "/old.txt", "Old", {"jazz o1"});
    // Files the window keeps but the search must not use.
    writeListing(catalogues + "/mnt/a.txt", "Wrong", {"jazz wrong"});
    // Taken after all files are written and compared again after the run. It holds names and not
    // contents, so it notices files that were created, removed or renamed.
    const QStringList before = tree();

    const Result r = run({"find", "jazz"});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_EQ(hits(r),
              QStringList({"A/jazz a1", "A/jazz a3", "B/jazz b1", "Main/jazz m2", "Old/jazz o1"}));
    // A missing local listing is reported and the run goes on; the status tells a script.
    EXPECT_EQ(r.err, "Listing file not found: " + catalogues +
                         "Disk C.txt\nFiles Searched: 7\nItems Found: 5\n");
    EXPECT_EQ(tree(), before);
}

// What find finds depends on its own arguments: the window's Ignore Accents is not read.
TEST_F(ConfiguredFind, TheWindowsIgnoreAccentsIsNotRead) {
    setting("LocalFolder", catalogues);
    setting("TextFile", "main.txt");
    setting("IgnoreAccents", "1");
    // E9 is é in the code page of an 8-bit listing. The plain search skips it even though
    // IgnoreAccents is saved as 1; the option on the command line finds it.
    writeListing(catalogues + "main.txt", "Main", {"caf\xE9 m1", "cafe m2"});
    EXPECT_EQ(hits(run({"find", "cafe"})), QStringList({"Main/cafe m2"}));
    EXPECT_EQ(hits(run({"find", "--ignore-accents", "cafe"})),
              QStringList({"Main/caf\u00E9 m1", "Main/cafe m2"}));
}

TEST_F(ConfiguredFind, FirstRunUsesTheDefaultDataFolderAndCreatesNothing) {
    const Result first = run({"find", "jazz"});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "Files Searched: 0\nItems Found: 0\n");
    // work is made by SetUp, so nothing else may be there: the run has left no settings file and
    // no data folder behind.
    EXPECT_EQ(tree(), QStringList({"work"}));

    // Without LocalFolder the default data folder holds the tables and relative listing names.
    setting("TextFile", "main.txt");
    writeLocations(dataFolder + "Locations.txt", "\"Disk A\",\"/mnt/a\"\r\n");
    writeListing(dataFolder + "Disk A.txt", "A", {"jazz a1"});
    writeListing(dataFolder + "main.txt", "Main", {"jazz m1"});
    const Result second = run({"find", "jazz"});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(hits(second), QStringList({"A/jazz a1", "Main/jazz m1"}));
}

// The main listing is searched after the local ones and before the offline ones. When it is
// missing, the hits of Disk A are already out, and old.txt is not searched although it exists. A
// missing local listing, by contrast, does not stop the run.
TEST_F(ConfiguredFind, MissingMainListingEndsTheRunWithStatus1) {
    setting("LocalFolder", catalogues);
    setting("TextFile", "gone.txt");
    writeLocations(catalogues + "Locations.txt", "\"Disk A\",\"/mnt/a\"\r\n");
    writeLocations(catalogues + "OfflineLocations.txt",
                   ("\"Old CDs\",\"" + root.path() + "/old.txt\"\r\n").toUtf8());
    writeListing(catalogues + "Disk A.txt", "A", {"jazz a1"});
    writeListing(root.path() + "/old.txt", "Old", {"jazz o1"});

    const Result r = run({"find", "jazz"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(hits(r), QStringList({"A/jazz a1"}));
    EXPECT_TRUE(r.err.startsWith("Listing file not found: " + catalogues + "gone.txt\n"))
        << r.err.toStdString();
}

// A setting that cannot be read, or a settings file that is a FIFO, is reported and fails the
// run for a script; everything else is read and searched, and nothing waits on the FIFO.
TEST_F(ConfiguredFind, UnreadableSettingsAreReportedAndTheRestIsSearched) {
    const QString ini = store.filePath("Brindle");
    struct Case {
        const char* name;
        bool fifo;
        // The FIFO case expects one hit fewer, because without readable settings there is no
        // TextFile and so no main listing.
        QStringList hits;
        QString message;
    };
    const Case cases[] = {
        {"a JoinDate that is no date",
         false,
         {"A/jazz a1", "Main/jazz m1"},
         "The setting JoinDate in " + ini + " cannot be read (\"not a date\")"},
        {"a FIFO",
         true,
         {"A/jazz a1"},
         "The settings file " + ini + " cannot be read (Not an ordinary file)"},
    };
    for (const Case& c : cases) {
        // The file left by the case before has to go: mkfifo fails on a name that exists, and the
        // settings would otherwise carry over.
        QFile::remove(ini);
        if (c.fifo) {
            // Without settings the tables are those of the default data folder.
            ASSERT_TRUE(QDir().mkpath(store.folder()));
            // Opening a FIFO for reading waits until something opens it for writing. Nothing does
            // so here, so a program that simply opened it would hang and run out of time.
            ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
            writeLocations(dataFolder + "Locations.txt", "\"Disk A\",\"/mnt/a\"\r\n");
            writeListing(dataFolder + "Disk A.txt", "A", {"jazz a1"});
        } else {
            setting("LocalFolder", catalogues);
            setting("TextFile", "main.txt");
            setting("JoinDate", "not a date");
            writeLocations(catalogues + "Locations.txt", "\"Disk A\",\"/mnt/a\"\r\n");
            writeListing(catalogues + "Disk A.txt", "A", {"jazz a1"});
            writeListing(catalogues + "main.txt", "Main", {"jazz m1"});
        }
        const Result r = run({"find", "jazz"});
        // Checked first, because the status and the output of a run that did not end say nothing
        // about the case.
        ASSERT_TRUE(r.finished) << c.name << ": held up";
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(hits(r), c.hits) << c.name;
        EXPECT_TRUE(r.err.startsWith(c.message)) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QString("Items Found: %1\n").arg(c.hits.size())))
            << r.err.toStdString();
    }
}

TEST_F(ConfiguredFind, ListingOptionUsesThatListingsSettings) {
    const QString listing = root.path() + "/cds/My CDs.txt";
    writeListing(listing, "Mine", {"jazz mine"});
    // The default name's settings must not be used.
    setting("LocalFolder", root.path() + "/elsewhere/");
    setting("TextFile", "main.txt");
    // Saved under the listing's own path. Its LocalFolder differs from the default one above, so
    // the hits tell which settings were used.
    setting("LocalFolder", catalogues, listing);
    // A listing with settings of its own has its own table of local locations, with the listing's
    // name in front. Disk B stands in the default table and must not be searched; the offline
    // table has no such prefix and is used.
    writeLocations(catalogues + "My CDs_Locations.txt", "\"Disk A\",\"/mnt/a\"\r\n");
    writeLocations(catalogues + "Locations.txt", "\"Disk B\",\"/mnt/b\"\r\n");
    writeLocations(catalogues + "OfflineLocations.txt",
                   ("\"Old CDs\",\"" + root.path() + "/old.txt\"\r\n").toUtf8());
    writeListing(catalogues + "Disk A.txt", "A", {"jazz a1"});
    writeListing(catalogues + "Disk B.txt", "B", {"jazz b1"});
    writeListing(root.path() + "/old.txt", "Old", {"jazz o1"});

    const Result r = run({"find", "--listing", listing, "jazz"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(hits(r), QStringList({"A/jazz a1", "Mine/jazz mine", "Old/jazz o1"}));

    // A listing that is not there: the window's message, then the default file's settings
    // with that name as the main listing file.
    const QString gone = root.path() + "/cds/gone.txt";
    // This also covers the form with an equals sign, where the option and its value are one
    // argument.
    const Result missing = run({"find", "--listing=" + gone, "jazz"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith(
        "Could not find file specified on command line. Using default file. (file: " + gone +
        ")\n"))
        << missing.err.toStdString();
    EXPECT_TRUE(
        missing.err.contains("Listing file not found: " + root.path() + "/elsewhere/main.txt\n"))
        << missing.err.toStdString();
}

// What a script in any folder gets: defaults.txt there is the desktop program's and is not
// read (a broken one would stop start-up); a relative --listing names a file in that folder.
TEST_F(ConfiguredFind, TheCurrentFolderIsAScriptsFolder) {
    setting("LocalFolder", catalogues);
    setting("TextFile", "main.txt");
    writeListing(catalogues + "main.txt", "Main", {"jazz m1"});
    // Were this file read, the search would go to /elsewhere/ and other.txt, and the hit from
    // main.txt would be missing.
    ASSERT_TRUE(brindle::test::writeBytes(work + "/defaults.txt", "/elsewhere/\r\nother.txt\r\n"));
    const Result r = run({"find", "jazz"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(hits(r), QStringList({"Main/jazz m1"}));
    EXPECT_EQ(r.err, "Files Searched: 1\nItems Found: 1\n");

    writeListing(work + "/mine.txt", "Mine", {"jazz here"});
    // The name has no folder, so it is looked up in the work folder, in which run starts the
    // program; the message for gone.txt below shows the full path.
    const Result here = run({"find", "--listing", "mine.txt", "jazz"});
    EXPECT_EQ(here.exitCode, 0) << here.err.toStdString();
    EXPECT_EQ(hits(here), QStringList({"Mine/jazz here"}));
    // A listing that is not there: the window's message, the default file's settings, and a
    // status that tells the script.
    const Result gone = run({"find", "--listing", "gone.txt", "jazz"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(
        gone.err.startsWith("Could not find file specified on command line. Using default file. "
                            "(file: " +
                            work + "/gone.txt)\n"))
        << gone.err.toStdString();
}

// What a script reads of brindle-cli: rows of six fields whatever the names hold, and a status
// that says whether every file was searched and every row written.
TEST(FindCommand, RowsAndStatusThatScriptsCanTrust) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString odd = dir.filePath("odd.txt");
    const char oddBytes[] =
        "\r\nVolume:    V\tol\r\nDirectory: \\d\x1B[2J\\\r\n\r\n"
        "odd\tname.mp3\r\nodd\x1B]0;title\x07.mp3\r\nodd\0nul.mp3\r\na???b.mp3\r\n";
    // The length is passed because the bytes hold a NUL, at which the listing would otherwise end;
    // the 1 takes off the NUL that closes the literal.
    ASSERT_TRUE(brindle::test::writeBytes(odd, QByteArray(oddBytes, sizeof oddBytes - 1)));
    const QString folder = dir.filePath("a folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir.filePath("fifo");
    // Nothing ever writes to this FIFO, so a search that opened it like an ordinary file would
    // wait until the time limit.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // U+FFFD, which stands in the output for each control character. The volume V, tab, ol is
    // printed with it in the middle, so the row keeps its six fields.
    const QString r = QString::fromUtf8("\xEF\xBF\xBD");
    const QString prefix = "100%\tV" + r + "ol\t\\d" + r + "[2J\\\t";
    struct Case {
        const char* what;
        QStringList args;
        bool toFullDisk;
        int status;
        QString out;
        QString errHas;
    };
    const Case cases[] = {
        {"control characters",
         {"find", "odd", odd},
         false,
         0,
         prefix + "odd" + r + "name.mp3\t0.00mb\tDec, 30 99\n" + prefix + "odd" + r + "]0;title" +
             r + ".mp3\t0.00mb\tDec, 30 99\n" + prefix + "odd" + r +
             "nul.mp3\t0.00mb\tDec, 30 99\n",
         "Items Found: 3\n"},
        {"a word outside the code page",
         {"find", "\xF0\x9F\x8E\xB7", odd},
         false,
         0,
         "",
         "Items Found: 0\n"},
        {"a missing file, a folder and a FIFO beside a good one",
         {"find", "a???b", "/no/such.txt", folder, fifo, odd},
         false,
         1,
         prefix + "a???b.mp3\t0.00mb\tDec, 30 99\n",
         "Listing file not found: /no/such.txt\nListing file not found: " + folder +
             "\nListing file not found: " + fifo + "\n"},
        {"stdout on a full disk",
         {"find", "jazz", kWindows},
         true,
         1,
         "",
         "brindle-cli find: could not write the hits: No space left on device\n"},
    };
    for (const Case& c : cases) {
        QProcess p;
        // Each write to /dev/full fails as if the disk had no room left. The output then does not
        // come back through the pipe, so the text expected on stdout is empty.
        if (c.toFullDisk) p.setStandardOutputFile("/dev/full");
        p.start(BRINDLE_CLI, c.args);
        ASSERT_TRUE(p.waitForFinished(60000)) << c.what;
        EXPECT_EQ(p.exitCode(), c.status) << c.what;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(out, c.out) << c.what;
        // Five tabs part six fields; a tab let through from a name or a volume would make it six.
        for (const QString& row : out.split('\n', Qt::SkipEmptyParts))
            EXPECT_EQ(row.count('\t'), 5) << c.what;
        EXPECT_TRUE(err.contains(c.errHas)) << c.what << ": " << err.toStdString();
    }
}

}  // namespace
