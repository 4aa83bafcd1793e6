#include <gtest/gtest.h>

#include <QProcess>

#include "support/qt_print.h"

namespace {

struct Result {
    int exitCode;
    QString out, err;
};

Result cli(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", "en_US.UTF-8");
    env.remove("LC_ALL");
    p.setProcessEnvironment(env);
    p.start(BRINDLE_CLI, args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

const QString kWindows = BRINDLE_TEST_DATA "/windows-crlf-1252.txt";
const QString kPosix = BRINDLE_TEST_DATA "/posix-lf.txt";

TEST(FindCommand, PrintsHitRowsInOrderAndCounts) {
    const Result r = cli({"find", "--match", "40", "jazz live", kWindows, "/no/such/listing.txt", kPosix});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "050%\tMusic Disk\t\\Music\\Jazz\\\tnotes.txt\t0.00mb\tMar, 14 04\n"
              "050%\tMusic Disk\t\\Music\\Jazz\\\tCafé del Mar - Él.mp3\t5.00mb\tJul, 04 03\n"
              "100%\tMusic Disk\t\\Music\\Jazz\\\tBig Band Live.wav\t1430.51mb\tDec, 31 99\n"
              "100%\tMusic Disk\t\\Music\\Jazz\\Live\\\tSeñor Blue (live).mp3\t4.00mb\tJan, 02 01\n"
              "100%\tMusic Disk\t\\Music\\Jazz\\Live\\\tÉCOLE JAZZ.ogg\t0.00mb\tFeb, 29 04\n"
              "050%\tMusic Disk\t\\Music\\Rock\\\tJazz is not here.txt\t0.00mb\tMay, 05 05\n"
              "050%\tMusic Disk\t\\Music\\Rock\\\tshort line jazz\t0.00mb\tDec, 30 99\n"
              "050%\tPhotos 2004\t/photos/2004/holiday/\tsunset jazz.jpg\t1.00mb\tAug, 02 04\n");
    EXPECT_EQ(r.err, "Listing file not found: /no/such/listing.txt\nFiles Searched: 11\nItems Found: 8\n");
}

TEST(FindCommand, WindowsAndPosixListingsReadAlike) {
    // Folder and volume texts, CR LF and LF line ends, a last line without its end, a volume
    // line holding the marker twice.
    const Result r = cli({"find", "--match", "0", "holiday", kPosix});
    EXPECT_EQ(r.out,
              "100%\tPhotos 2004\t/photos/2004/holiday/\tbeach.jpg\t1.95mb\tAug, 01 04\n"
              "100%\tPhotos 2004\t/photos/2004/holiday/\tsunset jazz.jpg\t1.00mb\tAug, 02 04\n"
              "100%\tPhotos 2004\t/photos/2004/holiday/\tpagefile.sys\t0.00mb\tAug, 03 04\n"
              "100%\tBackup  2\t/backup/\tholiday-list.txt\t0.00mb\tJan, 01 10\n");
    EXPECT_TRUE(r.err.endsWith("Files Searched: 4\nItems Found: 4\n"));
}

TEST(FindCommand, UsageErrorsAndHelp) {
    for (const QStringList& args : {QStringList{"find"}, QStringList{"find", "jazz"}, QStringList{"find", "--bogus", "a", "b"},
                                    QStringList{"find", "--match"}, QStringList{}, QStringList{"nonsense"}}) {
        const Result r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Usage: brindle-cli")) << r.err.toStdString();
    }
    const Result help = cli({"find", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--match TEXT"));
}

TEST(FindCommand, MatchIsReadLikeTheWindowsBox) {
    // "abc" reads as 1, so the one-of-two-words lines (50) are hits too; 150 reads as 100: none.
    EXPECT_EQ(cli({"find", "--match", "abc", "beach nothing", kPosix}).out.count('\n'), 1);
    EXPECT_EQ(cli({"find", "--match", "150", "beach", kPosix}).out, "");
}

}  // namespace
