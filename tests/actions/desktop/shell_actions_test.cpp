#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "actions/hit_actions.h"
#include "desktop_programs.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

class ShellActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        programs->forget();
        folder = files.path() + QStringLiteral("/Rock & Roll/");
        ASSERT_TRUE(test::writeBytes(folder + name, "x"));
    }

    QTemporaryDir files;
    test::StandInPrograms* programs = &test::desktopPrograms();
    QString folder;
    QString name = QStringLiteral("$(touch pwned) 'quoted'.mp3");
};

TEST_F(ShellActionsTest, OpenHandsTheFileToTheDesktopOpener) {
    EXPECT_TRUE(ShellOpenFile(folder, name));
    const QStringList args = programs->arguments(QStringLiteral("xdg-open"));
    ASSERT_EQ(args.size(), 1);
    EXPECT_EQ(QUrl(args[0]).toLocalFile(), folder + name);
}

TEST_F(ShellActionsTest, ContainingFolderOpensTheFolderWithoutAFileManagerOnTheBus) {
    ShowFileInFolder(folder, name);
    const QStringList args = programs->arguments(QStringLiteral("xdg-open"));
    ASSERT_EQ(args.size(), 1);
    EXPECT_EQ(QUrl(args[0]).toLocalFile(), folder);
}

TEST_F(ShellActionsTest, EnqueueStartsTheFirstKnownPlayerWithThePathAsOneArgument) {
    programs->add(QStringLiteral("vlc"));
    programs->add(QStringLiteral("audacious"));  // looked for before vlc
    const QString command = EnqueueCommand::defaultText();
    EXPECT_EQ(command, QStringLiteral("audacious -e"));
    EXPECT_EQ(EnqueueCommand::caption(command), QStringLiteral("Enqueue (Audacious)"));
    ASSERT_TRUE(EnqueueCommand::start(command, folder + name));
    EXPECT_EQ(programs->arguments(QStringLiteral("audacious")),
              (QStringList{QStringLiteral("-e"), folder + name}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));  // no shell saw the name
}

TEST_F(ShellActionsTest, AConfiguredCommandKeepsItsQuotedArguments) {
    programs->add(QStringLiteral("my player"));
    const QString command = QStringLiteral("\"my player\" --add \"to list\"");
    EXPECT_EQ(EnqueueCommand::caption(command), QStringLiteral("Enqueue (my player)"));
    ASSERT_TRUE(EnqueueCommand::start(command, folder + name));
    EXPECT_EQ(programs->arguments(QStringLiteral("my player")),
              (QStringList{QStringLiteral("--add"), QStringLiteral("to list"), folder + name}));
}

TEST_F(ShellActionsTest, WithoutAPlayerNothingStarts) {
    const QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    EXPECT_EQ(EnqueueCommand::defaultText(), QString());
    EXPECT_EQ(EnqueueCommand::caption({}), QStringLiteral("Enqueue (no media player found)"));
    EXPECT_FALSE(EnqueueCommand::start({}, folder + name));
    EXPECT_FALSE(EnqueueCommand::start(QStringLiteral("no-such-player -e"), folder + name));
}

}  // namespace
}  // namespace brindle
