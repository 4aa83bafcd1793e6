#include "ui/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "support/qt_print.h"

namespace brindle {
namespace {

TEST(QtDialogs, BoxesHaveTheThemesIconsAndTheButtonsTheyAskFor) {
    QtDialogs dialogs;
    struct Seen {
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QString title;
    };
    QList<Seen> seen;
    auto answerNext = [&](QMessageBox::StandardButton press) {
        QTimer::singleShot(0, [&seen, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.append({box->icon(), box->standardButtons(), box->windowTitle()});
            box->button(press)->click();
        });
    };
    answerNext(QMessageBox::Ok);
    dialogs.message(QStringLiteral("done"));
    answerNext(QMessageBox::No);
    EXPECT_FALSE(dialogs.question(QStringLiteral("sure?")));
    answerNext(QMessageBox::Retry);
    EXPECT_EQ(dialogs.abortRetryIgnore(QStringLiteral("again?")), Dialogs::Answer::Retry);
    answerNext(QMessageBox::Ok);
    dialogs.warning(QStringLiteral("failed"));

    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(seen[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(seen[1].icon, QMessageBox::Question);
    EXPECT_EQ(seen[1].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen[2].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[2].buttons, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    EXPECT_EQ(seen[3].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[3].buttons, QMessageBox::Ok);
    for (const Seen& s : seen) EXPECT_EQ(s.title, "Brindle");
}

TEST(QtDialogs, ShownTextsKeepPathsWholeAndEndLinesWithLineFeeds) {
    EXPECT_EQ(messageBoxText(QStringLiteral("Bad file name Launching: /my-music/a-b.mp3\r\nTry "
                                            "re-scanning.")),
              QStringLiteral("Bad file name Launching: /my\u2011music/a\u2011b.mp3\nTry "
                             "re-scanning."));
}

}  // namespace
}  // namespace brindle
