#include "ui/web_update.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>

#include "core/app_state.h"
#include "core/startup.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/zip_files.h"
#include "ui/search_form.h"

namespace brindle {
namespace {

class WebUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QTcpServer probe;  // a loopback port that nobody listens on once the probe is gone
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedServer = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    }

    void setting(const char* key, const QString& value) {
        ASSERT_TRUE(settings.save("Brindle", QString::fromLatin1(key), value));
    }

    StartupResult open() {
        form = std::make_unique<SearchForm>(state, dialogs, locale, settings);
        return form->load(StartupEnvironment{
            {}, dir.path(), data, settings, DateTime::fromParts(2024, 1, 2, 3, 4, 5), locale});
    }
    QPushButton* button() const { return form->findChild<QPushButton*>("WebUpdate"); }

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
    ASSERT_TRUE(test::makeZip(data + "main.zip", {{"main.txt", "catalogue"}, {"../x", "out"}}));
    bool windowsWereShown = false;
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
    dialogs.onShow = [&](const test::ScriptedDialogs::Shown&) {
        disabledDuringUpdate = !button()->isEnabled();
    };
    button()->click();
    EXPECT_EQ(dialogs.warnings(), QStringList{"1: Could not get an update."});
    EXPECT_TRUE(disabledDuringUpdate);
    EXPECT_TRUE(button()->isEnabled());
}

TEST_F(WebUpdateTest, TheButtonStaysDisabledWithoutAnArchiveName) {
    setting("WebServer", closedServer);
    open();
    EXPECT_FALSE(button()->isEnabled());
}

}  // namespace
}  // namespace brindle
