#include "update/data_file_update.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "support/failing_write_calls.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "update_fixture.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using test::readBytes;
using test::writeBytes;
using Answer = Dialogs::Answer;
using Outcome = UpdateResult::Outcome;

// Builds times in UTC, so that comparisons with the server's GMT dates do not depend on the time
// zone of the machine.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(served));
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(writeBytes(data + "main.txt", oldListing));
    }

    // Puts an archive holding main.txt on the server, modified at the given time.
    void serve(const QByteArray& listing, const QDateTime& modified, bool stored = false) {
        // With stored set, the listing goes in uncompressed, so the size of the archive follows
        // the size of the listing. Tests that count chunks or need a long transfer rely on this.
        ASSERT_TRUE(test::makeZip(served + "main.zip", {{"main.txt", listing, {}, stored}}));
        ASSERT_TRUE(test::setModified(served + "main.zip", modified));
        // Kept for later comparison with the downloaded file and for the length the server is
        // expected to announce. It is read here and not again, so a test that writes the served
        // file itself must not use it.
        servedBytes = readBytes(served + "main.zip");
    }
    // Stands for the result of an earlier download. The time matters more than the bytes, because
    // it is what the update compares with the server's date.
    void haveLocalArchive(const QByteArray& bytes, const QDateTime& modified) {
        ASSERT_TRUE(writeBytes(data + "main.zip", bytes));
        ASSERT_TRUE(test::setModified(data + "main.zip", modified));
    }
    void start(const QString& mode = "normal") {
        // A later call replaces the server, and the new one may have another address, so WebServer
        // is assigned again each time.
        server = std::make_unique<test::HttpServer>(served, mode);
        ASSERT_TRUE(server->isRunning());
        WebServer = server->hostAndPort();
    }

    UpdateResult run() {
        // Built anew for each run from the fixture's members. Recorders therefore keep collecting
        // over several runs, and a test clears those it wants to compare again.
        UpdateSeams seams{dialogs, yield, progress,
                          clock,   stop,  [this](bool on) { buttonStates.append(on); },
                          limits};
        return runDataFileUpdate(settings, seams, network);
    }
    QString question() const {
        return "An updated data file is avaliable at http://" + WebServer +
               "/main.zip do you want to download the update?";
    }
    // The progress window while the server is asked for the date of its copy.
    static QStringList checking() {
        return {"show owned", "range 0 0",
                "status Asking the update server for the date of its copy.", "close"};
    }
    QStringList dataFiles() const {
        QStringList files = QDir(data).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        return files;
    }

    // root is declared before server, so the server is destroyed first and its folder is removed
    // only afterwards.
    QTemporaryDir root;
    QString served = root.path() + "/served/";
    QString data = root.path() + "/data/";
    QByteArray oldListing = "old catalogue\r\n";
    QByteArray servedBytes;
    std::unique_ptr<test::HttpServer> server;

    // start() assigns WebServer after settings has been built, and nothing builds settings again,
    // so the fixture relies on settings following these members. They have to stay declared before
    // it and live as long.
    QString WebServer;
    QString ArchiveFile = "main.zip";
    QString LocalFolder = data;
    UpdateSettings settings{WebServer, ArchiveFile, LocalFolder};
    test::ScriptedDialogs dialogs;
    test::RecordingProgress progress;
    test::CountingYield yield;
    test::SteppingClock clock;
    std::atomic<bool> stop{false};
    UnpackLimits limits;  // the free space and the write calls of the download too
    QList<bool> buttonStates;
    QNetworkAccessManager network;
};

TEST_F(UpdateTest, WithoutALocalArchiveAnyServerCopyIsOfferedThenDownloadedAndUnpacked) {
    // 5000 lines of 20 bytes make 100000 bytes, stored uncompressed, so the download takes roughly
    // a hundred chunks.
    const QByteArray listing = QByteArray("new catalogue line\r\n").repeated(5000);
    // The copy dates from 1990 on purpose: without a local archive there is nothing to compare
    // with, so even a very old one is offered.
    serve(listing, utc(1990, 6, 1, 12), true);
    start();

    dialogs.answer(Answer::Yes);
    const UpdateResult r = run();
    EXPECT_EQ(r.outcome, Outcome::Updated);
    EXPECT_EQ(r.archiveErrors, 0);
    EXPECT_EQ(dialogs.texts(), QStringList{question()});
    EXPECT_EQ(readBytes(data + "main.txt"), listing);
    EXPECT_EQ(readBytes(data + "main.zip"), servedBytes);
    EXPECT_EQ(dataFiles(), QStringList({"main.txt", "main.zip"}));
    const QString length = QString::number(servedBytes.size());
    // The download's own texts come as fast as the network is; the first comes with the first
    // bytes.
    QStringList calls = progress.calls;
    // indexOf() gives -1 when the text is missing, which becomes 0 after the addition, so the
    // check for more than 0 also proves that the status was set.
    const qsizetype downloading = calls.indexOf("status Starting download of update.") + 1;
    ASSERT_GT(downloading, 0);
    EXPECT_EQ(calls.value(downloading), "status Downloading update: 1.0 kB of " +
                                            QString::number(servedBytes.size() / 1000.0, 'f', 1) +
                                            " kB");
    // How many of these texts appear depends on timing, so they are taken out, and the rest of the
    // calls can be compared exactly, order included.
    calls.removeIf([](const QString& call) { return call.startsWith("status Downloading"); });
    EXPECT_EQ(calls, checking() + QStringList({"show owned", "range 0 " + length,
                                               "status Starting download of update.",
                                               "status Retrieved compressed data update!",
                                               "range 0 100", "status Decompressing...", "close"}));
    EXPECT_EQ(progress.value, 100);
    // A chunk is at most 1024 bytes, and each one is followed by a yield.
    EXPECT_GE(progress.values, servedBytes.size() / 1024);
    EXPECT_GE(yield.count, servedBytes.size() / 1024);
    // The button goes off once at the start and on once at the end, so it cannot be used while the
    // update runs.
    EXPECT_EQ(buttonStates, QList<bool>({false, true}));
    EXPECT_FALSE(stop);

    // The archive now carries the time of the download, so the same copy is not offered again.
    dialogs.shown.clear();
    // No answer is scripted for this run because no question is expected: the local file now has
    // today's time, far later than 1990.
    EXPECT_EQ(run().outcome, Outcome::UpToDate);
    EXPECT_EQ(dialogs.texts(), QStringList{"Your data file is up to date."});
}

TEST_F(UpdateTest, OffersOnlyACopyAtLeastTwoWholeMinutesNewer) {
    const QDateTime serverTime = utc(2024, 3, 10, 12, 2, 0);
    serve("listing", serverTime);
    start();
    // What counts is the difference between clock minutes, with seconds cut off. The server has
    // 12:02:00. A local time of 12:00:59 is only 61 seconds older, but 12:02 less 12:00 is 2, so
    // it is offered. 12:01:01 gives 12:02 less 12:01, which is 1, so it is not.
    const struct {
        const char* name;
        QDateTime local;
        bool offered;
    } cases[] = {
        {"the same time", serverTime, false},
        {"later than the server", serverTime.addSecs(3600), false},
        {"one minute older", serverTime.addSecs(-60), false},
        {"in the minute before, 61 seconds older", utc(2024, 3, 10, 12, 0, 59), true},
        {"two minutes older", serverTime.addSecs(-120), true},
        {"in the next minute, 59 seconds older", utc(2024, 3, 10, 12, 1, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        progress.calls.clear();
        haveLocalArchive("old archive", c.local);
        // An answer is queued only if the question will be asked, so that none is left over for
        // the next case.
        if (c.offered) dialogs.answer(Answer::No);
        const UpdateResult r = run();
        EXPECT_EQ(r.outcome, c.offered ? Outcome::Declined : Outcome::UpToDate);
        EXPECT_EQ(dialogs.texts(),
                  QStringList{c.offered ? question() : "Your data file is up to date."});
        EXPECT_EQ(progress.calls, checking());
        EXPECT_EQ(readBytes(data + "main.zip"), "old archive");
        EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
    }
}

TEST_F(UpdateTest, FailuresBeforeTheDownloadShowTheirCodeAndCauseAndChangeNothing) {
    // In these cases the user is not asked at all: the only dialog is the failure. Its code is
    // either one of the program's own small numbers or, for an answer such as 404, the HTTP status
    // itself.
    const struct {
        const char* mode;
        bool onServer;
        bool listening;
        int code;
        QString cause;
    } cases[] = {
        {"no-last-modified", true, true, update_failure::kBadServerDate,
         "The server sent no Last-Modified header."},
        {"bad-last-modified", true, true, update_failure::kBadServerDate,
         "The server's Last-Modified header is not a date: yesterday, around noon."},
        {"no-content-length", true, true, update_failure::kBadLength,
         "The server sent no Content-Length header."},
        {"normal", false, true, 404, "The server answered 404 File not found."},
        {"normal", true, false, 1, "The server is not reachable: Connection refused."},
    };
    // The local copy is much older than the served one, so it is the failure and not the date that
    // prevents the offer.
    haveLocalArchive("old archive", utc(2000, 1, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE((c.mode + QString(c.onServer ? "" : ", no file") +
                      (c.listening ? "" : ", not listening"))
                         .toStdString());
        dialogs.shown.clear();
        buttonStates.clear();
        progress.calls.clear();
        QFile::remove(served + "main.zip");
        if (c.onServer) serve("listing", utc(2024, 1, 1));
        start(c.mode);
        if (!c.listening) {
            // The server is taken down and the address pointed at a port where nothing listens,
            // which gives a refused connection at once instead of a time-out.
            server.reset();
            WebServer = QStringLiteral("127.0.0.1:%1").arg(test::closedPort());
        }
        const UpdateResult r = run();
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_EQ(r.failure, c.code);
        EXPECT_EQ(dialogs.texts(),
                  QStringList{QString::number(c.code) + ": Could not get an update. " + c.cause});
        EXPECT_EQ(buttonStates, QList<bool>({false, true}));
        // Only the first four calls are compared, since a failure may come after the window of the
        // date check. That it ended closed is checked separately.
        EXPECT_EQ(progress.calls.mid(0, 4), checking());
        EXPECT_FALSE(progress.open);
        EXPECT_EQ(dataFiles(), QStringList({"main.txt", "main.zip"}));
        EXPECT_EQ(readBytes(data + "main.zip"), "old archive");
    }
}

TEST_F(UpdateTest, AServerThatStopsAnsweringTimesOut) {
    serve("listing", utc(2024, 1, 1));
    start("hang");
    // The clock moves in steps of 10 seconds, so the 60 seconds of silence pass for the update
    // without the test waiting for a minute.
    clock = test::SteppingClock(10s);
    const UpdateResult r = run();
    EXPECT_EQ(r.failure, update_failure::kTimedOut);
    EXPECT_EQ(dialogs.texts(),
              QStringList{"4: Could not get an update. The server sent nothing for 60 seconds."});
}

// Whatever the server sends in place of the whole archive, the old archive and the listing stay
// as they were, and no temporary file is left.
TEST_F(UpdateTest, ABodyThatIsNotTheWholeArchiveNeverReplacesTheOldOne) {
    QByteArray noise(50000, Qt::Uninitialized);
    // fillRange() writes 32-bit numbers, so the count is the byte size divided by 4; 50000 divides
    // evenly and no byte stays uninitialised. The fixed seed gives the same noise in each run.
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    serve(noise, utc(2024, 1, 1), true);
    const qint64 length = servedBytes.size();
    const QString ofLength = QString::number(length);
    // In these cases the question has been answered with Yes and the transfer or the saving goes
    // wrong. An empty freeSpace leaves the query unreplaced, and failWriteCall 0 means that no
    // write fails, as calls are counted from 1. The space case is short by exactly one byte, the
    // closest that has to be refused.
    const struct {
        const char* mode;
        std::function<qint64(const QString&)> freeSpace;
        int failWriteCall;
        int code;
        QString cause;
    } cases[] = {
        {"short-body",
         {},
         0,
         update_failure::kIncomplete,
         QStringLiteral("The download ended after %1 of %2 bytes.").arg(length / 2).arg(length)},
        {"chunked-cut",
         {},
         0,
         update_failure::kIncomplete,
         QStringLiteral("The download ended after %1 of %2 bytes.").arg(length / 2).arg(length)},
        {"chunked-endless",
         {},
         0,
         update_failure::kTooLong,
         "The server sent more than the " + ofLength + " bytes it announced."},
        {"stalled", {}, 0, update_failure::kTimedOut, "The server sent nothing for 60 seconds."},
        {"normal", [&](const QString&) { return length - 1; }, 0, update_failure::kNoSpace,
         "There is not enough free space in " + data + ": the archive needs " + ofLength +
             " bytes, " + QString::number(length - 1) + " are free."},
        {"normal",
         {},
         2,
         update_failure::kCannotWrite,
         data + "main.zip cannot be written: " + FsError{ENOSPC}.description() + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.mode + QString(c.freeSpace ? ", no space" : "") +
                      (c.failWriteCall ? ", a failed write" : ""))
                         .toStdString());
        haveLocalArchive("old archive", utc(2000, 1, 1));
        dialogs.shown.clear();
        buttonStates.clear();
        start(c.mode);
        clock = test::SteppingClock(1s);
        // This object lives for one round, so limits is pointed at a new one before each run.
        // freeSpace is assigned each time as well, or the replaced query of one case would carry
        // over into the next.
        test::FailingWriteCalls calls(c.failWriteCall, ENOSPC);
        limits.freeSpace = c.freeSpace;
        limits.writeCalls = &calls;
        dialogs.answer(Answer::Yes);
        const UpdateResult r = run();
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_EQ(r.failure, c.code);
        EXPECT_EQ(dialogs.texts(),
                  QStringList({question(),
                               QString::number(c.code) + ": Could not get an update. " + c.cause}));
        EXPECT_FALSE(progress.open);
        EXPECT_EQ(dataFiles(), QStringList({"main.txt", "main.zip"}));
        EXPECT_EQ(readBytes(data + "main.zip"), "old archive");
        // The time has to survive as well as the bytes: if a failed download made the old archive
        // look new, the next check would call it up to date.
        EXPECT_EQ(QFileInfo(data + "main.zip").lastModified(), utc(2000, 1, 1));
        EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
        EXPECT_EQ(buttonStates, QList<bool>({false, true}));
    }
}

// Only an archive that has unpacked whole becomes the local archive, the version the next check
// compares with: after a refusal the old archive (or none) stays and the update is offered
// again.
TEST_F(UpdateTest, AnArchiveThatDoesNotUnpackWholeIsNotKeptAndIsOfferedAgain) {
    // 600000 bytes of one repeated line compress to a small fraction of that. The case with tight
    // space depends on this gap between the size of the archive and that of its content.
    const QByteArray listing = QByteArray("new catalogue line\r\n").repeated(30000);
    const struct {
        const char* name;
        const char* mode;
        QByteArray served;  // empty: a good archive of the listing
        bool tightSpace;    // room for the archive, not for what it unpacks to
        int archiveError;
    } cases[] = {
        {"not a zip archive", "normal", "this is no zip archive", false,
         archive_error::kUnreadable},
        {"a web page served with 200", "html", {}, false, archive_error::kUnreadable},
        {"an entry leading outside", "normal",
         test::makeZip({{"main.txt", "new"}, {"../evil.txt", "evil"}}), false,
         archive_error::kUnsafeName},
        {"too little space to unpack", "normal", {}, true, archive_error::kNoSpace},
    };
    // Run with and without an earlier archive, because a refusal has to restore either state: the
    // old file stays, or there is still none.
    for (const bool hadArchive : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE((c.name + QString(hadArchive ? ", an older archive" : ", no archive"))
                             .toStdString());
            QFile::remove(data + "main.zip");
            if (hadArchive) haveLocalArchive("old archive", utc(2000, 1, 1));
            if (c.served.isEmpty()) {
                serve(listing, utc(2024, 1, 1));
            } else {
                ASSERT_TRUE(writeBytes(served + "main.zip", c.served));
                ASSERT_TRUE(test::setModified(served + "main.zip", utc(2024, 1, 1)));
            }
            const qint64 archiveSize = QFileInfo(served + "main.zip").size();
            // Cleared first because the query of the tight case refers to archiveSize, which ends
            // with its round.
            limits.freeSpace = {};
            // 100 bytes more than the archive lets the download pass its own check for space, so
            // the refusal comes from the unpacking and reads kNoSpace as an archive error.
            if (c.tightSpace) limits.freeSpace = [&](const QString&) { return archiveSize + 100; };
            start(c.mode);
            dialogs.shown.clear();
            dialogs.answer(Answer::Yes);
            const UpdateResult r = run();
            // Refused differs from Failed: the download itself was complete, and it was the
            // archive that could not be used.
            EXPECT_EQ(r.outcome, Outcome::Refused);
            // The question and the archive error. This check is fatal because the second text is
            // read right after it.
            ASSERT_EQ(dialogs.texts().size(), 2);
            EXPECT_TRUE(
                dialogs.texts()[1].startsWith("Archive Error: " + archiveErrorText(c.archiveError)))
                << dialogs.texts()[1].toStdString();
            EXPECT_FALSE(progress.open);
            EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
            EXPECT_EQ(dataFiles(),
                      hadArchive ? QStringList({"main.txt", "main.zip"}) : QStringList{"main.txt"});
            if (hadArchive) {
                EXPECT_EQ(readBytes(data + "main.zip"), "old archive");
            }

            // A second click against the same server: that the question appears again proves that
            // the refused archive was not recorded as the local version.
            dialogs.shown.clear();
            dialogs.answer(Answer::No);
            EXPECT_EQ(run().outcome, Outcome::Declined);
            EXPECT_EQ(dialogs.texts(), QStringList{question()});
        }
    }
}

// Cancel, or a quit, ends the update at once wherever it is, the server silent or not: no
// message, no temporary file, and the window closed.
TEST_F(UpdateTest, AStopEndsTheUpdateAtAnyPoint) {
    // Stored noise: a few seconds from the slow server, and many blocks to unpack.
    QByteArray noise(300000, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    serve(noise, utc(2024, 1, 1), true);
    // The stop arrives in one of two ways. With stopAfterMs a timer raises it, which works only if
    // the update handles events while it waits. With status it is raised in the yield hook, once
    // the progress window has shown that text. A stop after the download has begun costs the local
    // archive, so only the first case keeps it.
    const struct {
        const char* name;
        const char* mode;
        bool answered;       // the question was asked and answered Yes
        int stopAfterMs;     // the stop comes as an event while the update waits
        const char* status;  // or at the first yield after this status was set
        bool archiveKept;    // a stop before the download keeps the local archive
    } cases[] = {
        {"while a silent server is asked", "hang", false, 300, nullptr, true},
        {"while a stalled download waits", "stalled", true, 300, nullptr, false},
        {"during a slow download", "slow", true, 300, nullptr, false},
        {"during the unpacking", "normal", true, 0, "status Decompressing...", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(data + "main.txt", oldListing));
        haveLocalArchive("old archive", utc(2000, 1, 1));
        start(c.mode);
        dialogs.shown.clear();
        progress.calls.clear();
        // A stop that went unnoticed ends as a time-out failure within a few seconds.
        clock = test::SteppingClock(1s);
        if (c.answered) dialogs.answer(Answer::Yes);
        if (c.stopAfterMs) {
            // The timer is started when the question appears, so that the delay counts from there
            // and the stop falls into the download. Without a question, it starts just before the
            // run.
            dialogs.onShow = [&](const test::ScriptedDialogs::Shown&) {
                QTimer::singleShot(c.stopAfterMs, [this] { stop = true; });
            };
            if (!c.answered) QTimer::singleShot(c.stopAfterMs, [this] { stop = true; });
        }
        yield.onYield = [&](int) {
            if (c.status && progress.calls.contains(c.status)) stop = true;
        };
        const UpdateResult r = run();
        // Both hooks refer to the variables of this round, so they are removed before the next
        // round changes them.
        dialogs.onShow = {};
        yield.onYield = {};
        EXPECT_EQ(r.outcome, Outcome::Cancelled) << r.cause.toStdString();
        EXPECT_EQ(dialogs.texts(), c.answered ? QStringList{question()} : QStringList{});
        // The update lowers the flag itself when it ends; if it stayed raised, the next run would
        // be cancelled at once.
        EXPECT_FALSE(stop);
        EXPECT_FALSE(progress.open);
        EXPECT_EQ(progress.calls.value(progress.calls.size() - 1), "close");
        EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
        EXPECT_EQ(dataFiles(),
                  c.archiveKept ? QStringList({"main.txt", "main.zip"}) : QStringList{"main.txt"});
    }
}

TEST_F(UpdateTest, CancelDuringTheDownloadDeletesTheArchiveSoTheNextClickOffersItAgain) {
    // 3 MiB in chunks of at most 1024 bytes make at least 3072 chunks, so a stop after 100 of them
    // falls well inside the download.
    QByteArray noise(3 << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    serve(noise, utc(2024, 1, 1), true);
    start();
    haveLocalArchive("old archive", utc(2000, 1, 1));
    yield.onYield = [this](int) {
        if (progress.values == 100) stop = true;  // Cancel, after 100 chunks
    };
    dialogs.answer(Answer::Yes);
    const UpdateResult r = run();
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_EQ(dialogs.texts(), QStringList{question()});  // no message
    EXPECT_FALSE(stop);
    // Still exactly 100, so no further chunk was handled after the stop was raised.
    EXPECT_EQ(progress.values, 100);
    EXPECT_EQ(progress.calls.value(progress.calls.size() - 1), "close");
    // The old main.zip is gone too. With no local archive there is no date to compare, which is
    // what makes the next click offer the update again.
    EXPECT_EQ(dataFiles(), QStringList{"main.txt"});
    EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
    EXPECT_EQ(buttonStates, QList<bool>({false, true}));

    // The recorded count may still stand at 100, and then the hook would cancel the second run at
    // its first yield.
    yield.onYield = nullptr;
    dialogs.shown.clear();
    dialogs.answer(Answer::No);
    EXPECT_EQ(run().outcome, Outcome::Declined);
    EXPECT_EQ(dialogs.texts(), QStringList{question()});
}

TEST_F(UpdateTest, ANewArchiveSmallerThanTheOldLeavesNoTraceOfIt) {
    serve("small", utc(2024, 1, 1));
    start();
    haveLocalArchive(QByteArray(100000, 'o'), utc(2000, 1, 1));
    dialogs.answer(Answer::Yes);
    EXPECT_EQ(run().outcome, Outcome::Updated);
    // The old file was 100000 bytes long. Writing over it in place without shortening it would
    // leave its tail behind the new bytes, and comparing the whole content would show that.
    EXPECT_EQ(readBytes(data + "main.zip"), servedBytes);
    EXPECT_EQ(readBytes(data + "main.txt"), "small");
}

TEST(StartupUnpacking, ShowsItsOwnTextAndClosesTheWindowAtTheEnd) {
    QTemporaryDir root;
    const QString data = root.path() + "/data/";
    const QString archive = root.path() + "/main.zip";
    ASSERT_TRUE(test::makeZip(archive, {{"main.txt", "catalogue"}, {"notes.txt", "notes"}}));
    test::ScriptedDialogs dialogs;
    test::RecordingProgress progress;
    test::CountingYield yield;
    const UnpackResult r = unpackAtStartup(archive, data, dialogs, progress, yield);
    EXPECT_EQ(r.filesWritten, 2);
    EXPECT_EQ(readBytes(data + "main.txt"), "catalogue");
    // Here the window is shown without an owner ("show", not "show owned"), and there is a single
    // status, as nothing is downloaded.
    EXPECT_EQ(progress.calls, QStringList({"show", "status Decompressing Compressed Data File.",
                                           "range 0 100", "close"}));
    EXPECT_EQ(progress.value, 100);
    EXPECT_GE(yield.count, 2);
    EXPECT_TRUE(dialogs.texts().isEmpty());

    // A refused entry is shown, and the archive's other files are not written.
    ASSERT_TRUE(test::makeZip(archive, {{"main.txt", "new catalogue"}, {"../x", "outside"}}));
    // A fresh recorder, so that the single expected message can only come from the second
    // unpacking.
    test::ScriptedDialogs refusing;
    progress.calls.clear();
    const UnpackResult refused = unpackAtStartup(archive, data, refusing, progress, yield);
    EXPECT_EQ(refused.filesWritten, 0);
    EXPECT_EQ(readBytes(data + "main.txt"), "catalogue");
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/x"));
    EXPECT_EQ(progress.calls.value(progress.calls.size() - 1), "close");
    EXPECT_EQ(
        refusing.texts(),
        QStringList{"Archive Error: " + archiveErrorText(archive_error::kUnsafeName) + ": ../x"});
}

TEST(LastModified, ReadsOnlyTheHttpDateForm) {
    // A default QDateTime is invalid and marks a text that has to be refused. The day may have one
    // digit, but the hour needs two and the year four. The other two date forms known from HTTP,
    // with dashes or with the year last, are refused as well, and so are a zone other than GMT, a
    // doubled space, and days or hours that do not exist.
    const struct {
        const char* text;
        QDateTime expected;  // invalid: refused
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
        {"Sat, 19 Dec 2026 00:47:50 GMT", utc(2026, 12, 19, 0, 47, 50)},
        {"Mon, 1 Jan 2024 23:59:59 GMT", utc(2024, 1, 1, 23, 59, 59)},
        {"", {}},
        {"Sun, 06 Nov 1994 08:49:37", {}},
        {"Sun, 06 Nov 1994 08:49:37 UTC", {}},
        {"Sunday, 06-Nov-94 08:49:37 GMT", {}},
        {"Sun Nov  6 08:49:37 1994", {}},
        {"Sun, 06 Now 1994 08:49:37 GMT", {}},
        {"Sun, 31 Feb 1994 08:49:37 GMT", {}},
        {"Sun, 06 Nov 1994 24:00:00 GMT", {}},
        {"Sun, 06 Nov 94 08:49:37 GMT", {}},
        {"Sun, 06 Nov 1994 8:49:37 GMT", {}},
        {"Sun, 06 Nov 1994 08:49:37  GMT", {}},
        {"yesterday, around noon", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseLastModified(QByteArrayView(c.text));
        if (c.expected.isValid()) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.expected);
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
}

TEST(DownloadStatus, SizesAndSpeedReadAsPeopleWriteThem) {
    using namespace std::chrono_literals;
    struct Case {
        qint64 received, total;
        std::chrono::milliseconds elapsed;
        const char* text;
    };
    // Units go by 1000, so 1024 bytes read as 1.0 kB. A speed is missing at 249 ms and present
    // from 1000 ms on: 3.2 MB in 2.9 s gives 1.1 MB/s. 999960 bytes would round to "1000.0 kB" and
    // move up to 1.0 MB instead. GB is the largest unit, hence 5000.0 GB.
    const Case cases[] = {
        {512, 999, 100ms, "Downloading update: 512 bytes of 999 bytes"},
        {1024, 10'000'000, 249ms, "Downloading update: 1.0 kB of 10.0 MB"},
        {3'200'000, 10'000'000, 2900ms, "Downloading update: 3.2 MB of 10.0 MB, 1.1 MB/s"},
        {999'960, 999'999, 1000ms, "Downloading update: 1.0 MB of 1.0 MB, 1.0 MB/s"},
        {100, 5'000'000'000'000, 1000ms, "Downloading update: 100 bytes of 5000.0 GB, 100 bytes/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloadStatus(c.received, c.total, c.elapsed), c.text) << c.text;
}

}  // namespace
}  // namespace brindle
