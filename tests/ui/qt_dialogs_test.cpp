/*
 * Opens the real message boxes and checks their looks, their buttons and the answers they give
 * back. Each call blocks until its box is closed, so a ModalWatch set up beforehand records the
 * box and presses a button from inside the box's own event loop. The recorded boxes are compared
 * together at the end, in the order they were opened. A second test checks how a text is prepared
 * for showing.
 */
#include "ui/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "support/qt_print.h"
#include "ui/modal_watch.h"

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
    // Each box is answered with press, or closed by the watch when it is no box with that button.
    auto answer = [&seen](QMessageBox::StandardButton press) {
        // The inner function runs after the outer one has returned, so the button is captured by
        // value; the list outlives both and is captured by reference.
        return [&seen, press](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return;
            // Recorded before the click, which ends the box.
            seen.append({box->icon(), box->standardButtons(), box->windowTitle()});
            if (QAbstractButton* button = box->button(press)) button->click();
        };
    };
    {
        // The braces end this watch before the next one starts, so two never answer the same box.
        test::ModalWatch watch(answer(QMessageBox::Ok));
        dialogs.message(QStringLiteral("done"));
        EXPECT_TRUE(watch.seen()) << watch.what().toStdString();
    }
    {
        test::ModalWatch watch(answer(QMessageBox::No));
        EXPECT_FALSE(dialogs.question(QStringLiteral("sure?")));
        EXPECT_TRUE(watch.seen()) << watch.what().toStdString();
    }
    {
        test::ModalWatch watch(answer(QMessageBox::Retry));
        EXPECT_EQ(dialogs.abortRetryIgnore(QStringLiteral("again?")), Dialogs::Answer::Retry);
        EXPECT_TRUE(watch.seen()) << watch.what().toStdString();
    }
    {
        test::ModalWatch watch(answer(QMessageBox::Ok));
        dialogs.warning(QStringLiteral("failed"));
        EXPECT_TRUE(watch.seen()) << watch.what().toStdString();
    }

    // Fatal, because the lines below index four entries.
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
    // Hyphens inside the path become U+2011, at which a line is not broken, while the one in
    // "re-scanning" stays as it is. The pair \r\n is reduced to \n.
    EXPECT_EQ(messageBoxText(QStringLiteral("Bad file name Launching: /my-music/a-b.mp3\r\nTry "
                                            "re-scanning.")),
              QStringLiteral("Bad file name Launching: /my\u2011music/a\u2011b.mp3\nTry "
                             "re-scanning."));
}

}  // namespace
}  // namespace brindle
