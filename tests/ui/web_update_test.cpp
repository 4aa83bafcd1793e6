/*
 * Drives the search form and its data file update through whole runs: the form is opened on a
 * scratch folder, and the tests press its buttons and read back files, messages and button states.
 * The fixture holds the settings, state and scripted dialogs that a form is built from, so a test
 * saves its settings first, opens the form next and acts last. Unpacking and updating run inside
 * the call that starts them, so whatever must happen meanwhile is hung on a timer or a dialog
 * callback beforehand. Local servers that answer slowly or not at all hold an update open long
 * enough to be observed or cancelled.
 */
#include "ui/web_update.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/app_state.h"
#include "core/startup.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/zip_files.h"
#include "ui/modal_watch.h"
#include "ui/options_dialog.h"
#include "ui/search_form.h"

namespace brindle {
namespace {

class WebUpdateTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so the number has to be read while the probe still
    // listens. The probe closes when this method returns, and later connections to that address
    // are refused.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QTcpServer probe;  // a loopback port that nobody listens on once the probe is gone
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedServer = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    }

    // A failed save ends only this helper, not the test that called it, though the test is still
    // marked as failed. Call it before open(), which hands the store to load().
    void setting(const char* key, const QString& value) {
        ASSERT_TRUE(settings.save("Brindle", QString::fromLatin1(key), value));
    }

    // The form is assigned before load() runs, so callbacks fired during start-up can already
    // reach it through the member. On a second call the new form is built before the old one is
    // destroyed, and pointers into the old one become invalid.
    StartupResult open() {
        form = std::make_unique<SearchForm>(state, dialogs, locale, settings);
        return form->load(StartupEnvironment{
            {}, dir.path(), data, settings, DateTime::fromParts(2024, 1, 2, 3, 4, 5), locale});
    }
    // Looked up afresh each time because open() replaces the form. The result is null if the form
    // has no such child.
    QPushButton* button() const { return form->findChild<QPushButton*>("WebUpdate"); }

    // Options from the menu, with the server and the archive name typed and OK pressed.
    void setInOptions(const QString& server, const QString& archive) {
        bool typed = false;
        // The watch must exist before the menu action is triggered, since the dialog is filled in
        // and closed while trigger() is still running. A widget that is not the Options dialog is
        // left alone, so typed stays false and the check below reports what was seen.
        test::ModalWatch watch([&](QWidget* modal) {
            auto* options = qobject_cast<OptionsDialog*>(modal);
            if (!options) return;
            options->field("Server")->setText(server);
            options->field("RemoteFile")->setText(archive);
            QTest::mouseClick(options->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
            typed = true;
        });
        form->findChild<QAction*>("OptionsMenu")->trigger();
        EXPECT_TRUE(typed) << "the Options dialog was not open: " << watch.what().toStdString();
    }

    // Members are initialised in this order: data and settings take their paths from dir, so it
    // must stay first. The form stays last so that it is destroyed before the state, dialogs,
    // locale and settings it was built with.
    QTemporaryDir dir;
    QString data = dir.filePath("data") + '/';
    QString closedServer;
    SettingsStore settings{dir.filePath(QStringLiteral("config"))};
    AppState state;
    test::ScriptedDialogs dialogs;
    Locale locale = Locale::usEnglish();
    std::unique_ptr<SearchForm> form;
};

TEST_F(WebUpdateTest, StartupUnpacksAMissingMainListingWithBothWindowsShown) {
    setting("LocalFolder", data);
    setting("TextFile", "main.txt");
    setting("ArchiveFile", "main.zip");
    ASSERT_TRUE(QDir().mkpath(data));
    // From data, which is dir/data/, the entry "../x" would land at dir/x. That path is checked
    // below to show that nothing was written outside the folder.
    ASSERT_TRUE(test::makeZip(data + "main.zip", {{"main.txt", "catalogue"}, {"../x", "out"}}));
    bool windowsWereShown = false;
    // The windows are inspected while the error message is up, because the progress window is gone
    // again once open() returns.
    dialogs.onShow = [&](const test::ScriptedDialogs::Shown&) {
        Progress* p = form->webUpdate().progress().window();
        windowsWereShown =
            form->isVisible() && p && p->isVisible() && !p->parentWidget() &&
            p->findChild<QLabel*>("Status")->text() == "Decompressing Compressed Data File.";
    };
    const StartupResult r = open();
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.unpackRequested);
    // The refused entry spoils the whole archive: the listing is still missing.
    EXPECT_FALSE(QFileInfo::exists(data + "main.txt"));
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Archive Error: "));
    EXPECT_TRUE(windowsWereShown);
    EXPECT_EQ(form->webUpdate().progress().window(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x")));

    ASSERT_TRUE(test::makeZip(data + "main.zip", {{"main.txt", "catalogue"}}));
    // The second start uses the same settings with a sound archive. No message is expected, so the
    // count of texts must stay at the one from the first start.
    dialogs.onShow = {};
    const StartupResult again = open();
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.unpackRequested);
    EXPECT_EQ(test::readBytes(data + "main.txt"), "catalogue");
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(form->webUpdate().progress().window(), nullptr);
}

TEST_F(WebUpdateTest, TheButtonRunsTheUpdateAndIsDisabledMeanwhile) {
    setting("WebServer", closedServer);
    setting("ArchiveFile", "main.zip");
    open();
    ASSERT_TRUE(button()->isEnabled());
    bool disabledDuringUpdate = false;
    // click() returns only after the update has ended, so the disabled state can be seen only from
    // inside the message it shows.
    dialogs.onShow = [&](const test::ScriptedDialogs::Shown&) {
        disabledDuringUpdate = !button()->isEnabled();
    };
    button()->click();
    EXPECT_EQ(dialogs.warnings(),
              QStringList{
                  "1: Could not get an update. The server is not reachable: Connection refused."});
    EXPECT_TRUE(disabledDuringUpdate);
    EXPECT_TRUE(button()->isEnabled());
}

// The progress window is up from the first request, and its Cancel ends the update at once while
// the server says nothing.
TEST_F(WebUpdateTest, CancelEndsTheWaitForASilentServer) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath("served")));
    test::HttpServer silent(dir.filePath("served"), "hang");
    ASSERT_TRUE(silent.isRunning());
    setting("WebServer", silent.hostAndPort());
    setting("ArchiveFile", "main.zip");
    open();
    QString statusWhileWaiting;
    // Looks again every 50 ms until the progress window is visible, then notes its status and
    // cancels. The function re-arms itself by reference, so it must outlive the clicked() call
    // that runs it.
    std::function<void()> cancelOnceShown = [&] {
        Progress* p = form->webUpdate().progress().window();
        if (!p || !p->isVisible()) return QTimer::singleShot(50, form.get(), cancelOnceShown);
        statusWhileWaiting = p->findChild<QLabel*>("Status")->text();
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
    };
    QTimer::singleShot(300, form.get(), cancelOnceShown);
    const UpdateResult r = form->webUpdate().clicked();
    EXPECT_EQ(r.outcome, UpdateResult::Outcome::Cancelled);
    EXPECT_EQ(statusWhileWaiting, "Asking the update server for the date of its copy.");
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(form->webUpdate().progress().window(), nullptr);
    EXPECT_TRUE(button()->isEnabled());
    // The state object outlives the update, so the stop flag must be down again after a cancel.
    EXPECT_FALSE(state.UpdateStop);
}

// Cancel (or a quit) during start-up's unpacking ends it with the listing still missing and no
// temporary file, so that the next start unpacks it again.
TEST_F(WebUpdateTest, CancelEndsTheStartupUnpacking) {
    setting("LocalFolder", data);
    setting("TextFile", "main.txt");
    setting("ArchiveFile", "main.zip");
    QByteArray big(4 << 20, Qt::Uninitialized);
    // Since 7919 % 26 is 15, each letter is 15 places on from the last, wrapping round: a, p, e,
    // t. The product reaches about 33 billion, so it needs the 64-bit index type. The 4 MiB size
    // gives the unpacking time to be interrupted.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7919 % 26));
    ASSERT_TRUE(test::makeZip(data + "main.zip", {{"main.txt", big}}));
    bool cancelled = false;
    std::function<void()> cancelOnceShown = [&] {
        // The timer is queued before open() has made a form, hence the null check and the lack of
        // a context object. It has to be queued first because the unpacking happens inside open().
        Progress* p = form ? form->webUpdate().progress().window() : nullptr;
        if (!p || !p->isVisible()) return QTimer::singleShot(0, cancelOnceShown);
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
        cancelled = true;
    };
    QTimer::singleShot(0, cancelOnceShown);
    const StartupResult r = open();
    EXPECT_TRUE(r.unpackRequested);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(QFileInfo::exists(data + "main.txt"));
    // Hidden files are listed too, so a leftover temporary file with a dotted name would also fail
    // the comparison.
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList{"main.zip"});
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(form->webUpdate().progress().window(), nullptr);
    EXPECT_FALSE(state.UpdateStop);
}

// A server address alone does not enable the button; it needs an archive name as well.
TEST_F(WebUpdateTest, TheButtonStaysDisabledWithoutAnArchiveName) {
    setting("WebServer", closedServer);
    open();
    EXPECT_FALSE(button()->isEnabled());
}

TEST_F(WebUpdateTest, OptionsEnableAndDisableTheButtonAtOnce) {
    setting("LocalFolder", data);
    ASSERT_TRUE(test::writeBytes(data + "main.txt", "catalogue"));
    open();
    ASSERT_FALSE(button()->isEnabled());
    setInOptions(closedServer, "main.zip");
    EXPECT_TRUE(button()->isEnabled());
    setInOptions(closedServer, "");
    EXPECT_FALSE(button()->isEnabled());
    // Both values are put back so that the next disabling can come only from the empty server.
    setInOptions(closedServer, "main.zip");
    EXPECT_TRUE(button()->isEnabled());
    setInOptions("", "main.zip");
    EXPECT_FALSE(button()->isEnabled());
}

// Settings changed while an update runs decide the button once it has ended, not before.
TEST_F(WebUpdateTest, OptionsDuringAnUpdateTakeEffectWhenItEnds) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath("served")));
    test::HttpServer silent(dir.filePath("served"), "hang");
    ASSERT_TRUE(silent.isRunning());
    setting("LocalFolder", data);
    ASSERT_TRUE(test::writeBytes(data + "main.txt", "catalogue"));
    setting("WebServer", silent.hostAndPort());
    setting("ArchiveFile", "main.zip");
    open();
    ASSERT_TRUE(button()->isEnabled());
    // Starts as true so that the test fails if the callback never gets as far as reading the
    // button.
    bool enabledWhileRunning = true;
    int waits = 0;
    std::function<void()> changeOnceShown = [&] {
        Progress* p = form->webUpdate().progress().window();
        if (!p || !p->isVisible()) {
            // Gives up at the 200th look, after roughly 10 seconds at 50 ms each. The count then
            // stands at 200, which the assertion after the click reports.
            if (++waits < 200) QTimer::singleShot(50, form.get(), changeOnceShown);
            return;
        }
        setInOptions("", "main.zip");
        setInOptions(silent.hostAndPort(), "main.zip");
        // The last change leaves the archive name empty, which is why the button must still be
        // disabled after the update ends. Its state is read before the Cancel click, while the
        // update is still running.
        setInOptions(silent.hostAndPort(), "");
        enabledWhileRunning = button()->isEnabled();
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
    };
    QTimer::singleShot(0, form.get(), changeOnceShown);
    button()->click();
    ASSERT_LT(waits, 200) << "the progress window never showed";
    EXPECT_FALSE(enabledWhileRunning);
    EXPECT_FALSE(button()->isEnabled());
}

// The download says how much has come and how fast, and a finished update says so with the date
// of its new copy.
TEST_F(WebUpdateTest, TheDownloadShowsBytesAndSpeedAndTheEndIsTold) {
    const QString served = dir.filePath("served") + '/';
    ASSERT_TRUE(QDir().mkpath(served));
    // Bytes that do not compress, so that the archive comes in many pieces.
    QByteArray listing(60000, Qt::Uninitialized);
    quint32 seed = 12345;
    // The unsigned arithmetic wraps at 32 bits and the top byte is kept, because the low bits of
    // such a generator repeat quickly. The first step gives 3554416254, whose top byte is 211. The
    // fixed seed yields the same listing on every run.
    for (char& c : listing) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(test::makeZip(served + "main.zip", {{"main.txt", listing}}));
    const QDateTime archiveDate(QDate(2026, 3, 14), QTime(21, 26, 53), Qt::UTC);
    {
        // The date is set after the archive is written, since writing would change it, and the
        // block closes the file before the server starts.
        QFile archive(served + "main.zip");
        ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
        ASSERT_TRUE(archive.setFileTime(archiveDate, QFileDevice::FileModificationTime));
    }
    test::HttpServer slow(served, "slow");
    ASSERT_TRUE(slow.isRunning());
    setting("LocalFolder", data);
    setting("TextFile", "main.txt");
    setting("WebServer", slow.hostAndPort());
    setting("ArchiveFile", "main.zip");
    ASSERT_TRUE(QDir().mkpath(data));
    open();
    ASSERT_TRUE(button()->isEnabled());

    QStringList statuses;
    QTimer watch;
    // Samples the status every 10 ms while click() runs the update, keeping a text only when it
    // differs from the previous one.
    QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
        Progress* p = form->webUpdate().progress().window();
        if (!p) return;
        const QString text = p->findChild<QLabel*>("Status")->text();
        if (statuses.isEmpty() || statuses.last() != text) statuses.append(text);
    });
    watch.start(10);
    dialogs.answer(Dialogs::Answer::Yes);
    button()->click();
    watch.stop();

    EXPECT_EQ(test::readBytes(data + "main.txt"), listing);
    const QRegularExpression withSpeed(
        R"(^Downloading update: \d+\.\d kB of \d+\.\d kB, \d+\.\d kB/s$)");
    EXPECT_FALSE(statuses.filter(withSpeed).isEmpty()) << statuses.join('\n').toStdString();
    // A kB is 1000 bytes here: an archive of 60123 bytes is expected as "60.1".
    const QString size = QString::number(QFileInfo(served + "main.zip").size() / 1000.0, 'f', 1);
    EXPECT_FALSE(statuses.filter(" of " + size + " kB").isEmpty())
        << statuses.join('\n').toStdString();
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.shown[1].kind, test::ScriptedDialogs::Kind::Message);
    // The expected date is in local time and in the environment's locale, not the US English one
    // the fixture gives the form. In a zone one hour ahead of UTC, 21:26:53 becomes 22:26:53.
    EXPECT_EQ(dialogs.texts()[1], "The data file was updated to the copy of " +
                                      Locale::fromEnvironment().generalDate(
                                          DateTime::fromQDateTime(archiveDate.toLocalTime())) +
                                      ".");
    EXPECT_TRUE(button()->isEnabled());
}

}  // namespace
}  // namespace brindle
