#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/qt_print.h"

namespace {

// brindle-cli's update, serve and ask run in a program of their own, which brindle-cli runs in
// its place: from beside it in the build tree, from its private folder once installed.

const QString kNetworkProgram =
    QFileInfo(BRINDLE_CLI).absolutePath() + QStringLiteral("/brindle-cli-network");

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

Outcome run(const QString& program, const QStringList& args, bool listLibraries = false) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (listLibraries) env.insert("LD_DEBUG", "libs");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(NetworkProgram, RunsTheNetworkCommandsInPlaceOfBrindleCli) {
    const Outcome help = run(BRINDLE_CLI, {"update", "--help"}, true);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: brindle-cli update [--yes]\n"))
        << help.out.toStdString();
    EXPECT_TRUE(help.err.contains("libQt6Network.so.6")) << "update did not reach the network";
    // Its usage errors are the command's own, status included.
    const Outcome wrong = run(BRINDLE_CLI, {"serve", "--bogus"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(
        wrong.err.startsWith("brindle-cli serve: unknown option\n\nUsage: brindle-cli serve"))
        << wrong.err.toStdString();
    EXPECT_EQ(wrong.out, "");
    // Outcome by hand, it knows only its own commands.
    const Outcome other = run(kNetworkProgram, {"find", "jazz"});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_TRUE(other.err.startsWith("brindle-cli: unknown command 'find'\n\nUsage: brindle-cli"))
        << other.err.toStdString();
}

// Installed as the package lays it out, wherever the tree is unpacked and through a link to
// brindle-cli; a missing network program is a failure that says what is missing.
TEST(NetworkProgram, IsFoundInItsPrivateFolderRelativeToBrindleCli) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + "/bin") && QDir().mkpath(root + "/libexec/brindle"));
    const QString cli = root + "/bin/brindle-cli";
    const QString network = root + "/libexec/brindle/brindle-cli-network";
    ASSERT_TRUE(QFile::copy(BRINDLE_CLI, cli));
    ASSERT_TRUE(QFile::copy(kNetworkProgram, network));
    ASSERT_TRUE(QFile::link(cli, root + "/brindle-cli-link"));
    for (const QString& program : {cli, root + "/brindle-cli-link"}) {
        const Outcome help = run(program, {"ask", "--help"});
        EXPECT_EQ(help.exitCode, 0) << program.toStdString() << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith("Usage: brindle-cli ask ")) << help.out.toStdString();
    }
    ASSERT_TRUE(QFile::remove(network));
    const Outcome missing = run(cli, {"ask", "--help"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "brindle-cli: cannot run " + root +
                  "/bin/../libexec/brindle/brindle-cli-network: No such file or directory\n");
    // The other commands do not need it.
    EXPECT_EQ(run(cli, {"--help"}).exitCode, 0);
}

}  // namespace
