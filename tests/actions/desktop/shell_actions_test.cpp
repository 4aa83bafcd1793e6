#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "actions/hit_actions.h"
#include "core/settings_table.h"
#include "desktop_programs.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

class ShellActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        programs->forget();
        // The blanks and the ampersand would split or cut the path if it were ever pasted into a
        // command line.
        folder = files.path() + QStringLiteral("/Rock & Roll/");
        ASSERT_TRUE(test::writeBytes(folder + name, "x"));
    }

    QTemporaryDir files;
    test::StandInPrograms* programs = &test::desktopPrograms();
    QString folder;
    // In a shell this name would create a file called pwned, and its blank and quotes would break
    // the argument apart. Two tests look for that file in the current folder.
    QString name = QStringLiteral("$(touch pwned) 'quoted'.mp3");
};

TEST_F(ShellActionsTest, OpenHandsTheFileToTheDesktopOpener) {
    EXPECT_TRUE(ShellOpenFile(folder, name));
    const QStringList args = programs->arguments(QStringLiteral("xdg-open"));
    ASSERT_EQ(args.size(), 1);
    // The opener receives a URL, so it is turned back into a path before the comparison; special
    // characters may be percent-encoded in it.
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
    // Added second but expected first: the choice follows the program's own order of players, not
    // the order in which they were added here.
    programs->add(QStringLiteral("audacious"));  // looked for before vlc
    const QString command = defaultEnqueueCommand();
    EXPECT_EQ(command, QStringLiteral("audacious -e"));
    EXPECT_EQ(EnqueueCommand::caption(command), QStringLiteral("Enqueue (Audacious)"));
    ASSERT_TRUE(EnqueueCommand::start(command, folder + name));
    EXPECT_EQ(programs->arguments(QStringLiteral("audacious")),
              (QStringList{QStringLiteral("-e"), folder + name}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));  // no shell saw the name
}

// The command is split as QProcess::splitCommand does, without a shell: double quotes group
// words, single quotes are ordinary characters.
TEST_F(ShellActionsTest, AConfiguredCommandKeepsItsQuotedArguments) {
    programs->add(QStringLiteral("my player"));
    struct Case {
        const char* command;
        QStringList arguments;  // before the file's path
    };
    const Case cases[] = {
        {R"("my player" --add "to list")", {"--add", "to list"}},
        {R"("my player" --enqueue "two words" x)", {"--enqueue", "two words", "x"}},
        {R"("my player" --enqueue 'two words')", {"--enqueue", "'two", "words'"}},
        {R"("my player" $(touch pwned) ; x)", {"$(touch", "pwned)", ";", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The four cases start the same player, so the record of the one before has to go first.
        programs->forget();
        const QString command = QString::fromUtf8(c.command);
        EXPECT_EQ(EnqueueCommand::caption(command), QStringLiteral("Enqueue (my player)"));
        ASSERT_TRUE(EnqueueCommand::start(command, folder + name));
        EXPECT_EQ(programs->arguments(QStringLiteral("my player")),
                  c.arguments + QStringList{folder + name});
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

TEST_F(ShellActionsTest, WithoutAPlayerNothingStarts) {
    const QTemporaryDir empty;
    // With an empty folder as the whole search path, no player can be found by name, whatever is
    // installed on the machine.
    qputenv("PATH", QFile::encodeName(empty.path()));
    EXPECT_EQ(defaultEnqueueCommand(), QString());
    EXPECT_EQ(EnqueueCommand::caption({}), QStringLiteral("Enqueue (no media player found)"));
    EXPECT_FALSE(EnqueueCommand::start({}, folder + name));
    // A command that is well formed but names a missing program also reports failure to the
    // caller.
    EXPECT_FALSE(EnqueueCommand::start(QStringLiteral("no-such-player -e"), folder + name));
}

}  // namespace
}  // namespace brindle
