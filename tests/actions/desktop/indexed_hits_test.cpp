#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "desktop_programs.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "ui/hit_list_fixture.h"

namespace brindle {
namespace {

// The whole road of a local file: indexed by brindle-cli as the refresh does, found by the
// window's search, and handed to the desktop from the hit list. Whatever the indexer writes in
// the Folder and Name columns must lead back to the file.
class IndexedHits : public test::HitListFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        programs.forget();
        test::HitListFixture::SetUp();
        const QStringList names = {
            QStringLiteral("top.mp3"), QStringLiteral("rock/song.mp3"),
            QStringLiteral("rock/Tōkyō Blues.mp3"),
            QStringLiteral("rock/A name longer than sixty-five characters, which a listing cuts "
                           "short.mp3")};
        for (const QString& name : names) {
            ASSERT_TRUE(test::writeBytes(music() + u'/' + name, "x"));
            files.insert(music() + u'/' + name);
        }
        // The location as the user typed it: with or without its trailing separator.
        state.LocalLocations.rows = {{QStringLiteral("Music"), music() + (GetParam() ? "/" : "")}};
        state.LocalFolder = root.filePath(QStringLiteral("data")) + u'/';
        ASSERT_TRUE(QDir().mkpath(state.LocalFolder));
        QProcess index;
        index.start(BRINDLE_CLI,
                    {QStringLiteral("index"), QStringLiteral("--volume"), QStringLiteral("Music"),
                     QStringLiteral("--output"), state.LocalFolder + QStringLiteral("Music.txt"),
                     state.LocalLocations.rows[0].path});
        ASSERT_TRUE(index.waitForFinished(30000));
    }

    // Types the query, presses Find and waits for the search to end.
    void search(const QString& query) {
        form->findChild<QLineEdit*>(QStringLiteral("SearchStr"))->setText(query);
        QPushButton* find = form->findButton();
        find->click();
        QElapsedTimer waited;
        waited.start();
        while (find->text() != QStringLiteral("Find") && waited.elapsed() < 10000) QTest::qWait(10);
    }

    test::StandInPrograms& programs = test::desktopPrograms();
    QSet<QString> files;
};

TEST_P(IndexedHits, EveryHitOpensItsFile) {
    form->show();
    search(QStringLiteral("music"));  // in every folder; the cut name lost its ".mp3"
    ASSERT_EQ(form->hitModel().rowCount(), files.size());
    QSet<QString> opened;
    for (int row = 0; row < files.size(); ++row) {
        programs.forget();
        select(row);
        form->hitList()->setFocus();
        QTest::keyClick(form->hitList(), Qt::Key_Return);
        const QStringList args = programs.arguments(QStringLiteral("xdg-open"));
        ASSERT_EQ(args.size(), 1) << row;
        opened.insert(QUrl(args[0]).toLocalFile());
    }
    EXPECT_EQ(opened, files);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LocationPaths, IndexedHits, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WithSeparator" : "WithoutSeparator";
});

}  // namespace
}  // namespace brindle
