/*
 * Checks the progress window and the controller that opens, fills and drops it. The controller
 * makes a window when it is shown or given a value, and window() is null again after close() or
 * once the owner is destroyed, so a later showing starts afresh. Cancelling goes another way: it
 * raises UpdateStop in the shared state and leaves the window to the running operation. One
 * parameterized test puts each listed way of cancelling through the same checks.
 */
#include "ui/progress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>

#include "core/app_state.h"
#include "support/qt_print.h"

namespace brindle {
namespace {

class ProgressTest : public ::testing::Test {
protected:
    // Describes a window nobody has written to yet. The ASSERTs protect the pointers used after
    // them; a failure leaves this helper, not the calling test.
    void expectDesignValues(Progress* w) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), "Brindle working, Please Wait...");
        auto* status = w->findChild<QLabel*>("Status");
        auto* bar = w->findChild<QProgressBar*>("bar");
        auto* cancel = w->findChild<QPushButton*>("CancelButton");
        ASSERT_TRUE(status && bar && cancel);
        EXPECT_EQ(status->text(), "Download Progress");
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(bar->orientation(), Qt::Horizontal);
        EXPECT_EQ(cancel->text(), "Cancel");
        EXPECT_TRUE(cancel->isDefault());
    }

    AppState state;
    std::unique_ptr<QWidget> mainWindow = std::make_unique<QWidget>();
    // Built from the two members above, so it has to stay below them; it is also destroyed before
    // them.
    ProgressController progress{state, mainWindow.get()};
};

TEST_F(ProgressTest, ShowsDesignValuesNeverModalWithTheRequestedOwner) {
    mainWindow->show();
    progress.show(false);
    expectDesignValues(progress.window());
    EXPECT_TRUE(progress.isOpen());
    EXPECT_EQ(progress.window()->parentWidget(), nullptr);
    EXPECT_EQ(progress.window()->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    progress.close();

    progress.show(true);
    expectDesignValues(progress.window());
    EXPECT_EQ(progress.window()->parentWidget(), mainWindow.get());
    // A widget with a parent would normally be drawn inside it, so this confirms that the owned
    // window is still a window of its own.
    EXPECT_TRUE(progress.window()->isWindow());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ProgressTest, EveryNewShowingStartsFromTheDesignValues) {
    progress.show(true);
    progress.setStatus("Starting download of update.");
    // The range has to be widened first: QProgressBar ignores a value outside its range, and 1234
    // does not fit into 0 to 100.
    progress.setRange(0, 5000);
    progress.setValue(1234);
    // Good only until close(); after that the window has to be asked for again.
    Progress* first = progress.window();
    EXPECT_EQ(first->findChild<QLabel*>("Status")->text(), "Starting download of update.");
    EXPECT_EQ(first->findChild<QProgressBar*>("bar")->value(), 1234);

    progress.close();
    EXPECT_EQ(progress.window(), nullptr);
    EXPECT_FALSE(progress.isOpen());

    progress.show(true);
    expectDesignValues(progress.window());
    progress.setStatus("Starting download of update.");
    EXPECT_EQ(progress.window()->findChild<QLabel*>("Status")->text(),
              "Starting download of update.");
}

TEST_F(ProgressTest, ValuesSetBeforeShowingAreKeptWhenShownWithAnOwner) {
    progress.setStatus("Decompressing...");
    progress.setValue(40);
    // Setting a value has already made the window, but hidden: it exists while isOpen() is still
    // false.
    ASSERT_NE(progress.window(), nullptr);
    EXPECT_FALSE(progress.isOpen());

    progress.show(true);
    EXPECT_TRUE(progress.isOpen());
    // The owner is requested after the window was made, so the controller must attach it without
    // losing the text and the 40.
    EXPECT_EQ(progress.window()->parentWidget(), mainWindow.get());
    EXPECT_EQ(progress.window()->findChild<QLabel*>("Status")->text(), "Decompressing...");
    EXPECT_EQ(progress.window()->findChild<QProgressBar*>("bar")->value(), 40);
}

TEST_F(ProgressTest, CloseIsSafeWhenNothingIsOpenAndAfterTheOwnerIsGone) {
    progress.close();
    EXPECT_EQ(progress.window(), nullptr);

    progress.show(true);
    mainWindow.reset();  // the owner takes its window along
    // The parent deletes its children, and the controller must notice this, or the calls below
    // would use a deleted window.
    EXPECT_EQ(progress.window(), nullptr);
    progress.close();
    progress.show(true);  // no owner any more: shown without one
    EXPECT_TRUE(progress.isOpen());
    EXPECT_EQ(progress.window()->parentWidget(), nullptr);
}

// Every way of pressing Cancel sets UpdateStop and nothing else: the window stays open with its
// texts, for the running operation to close.
struct CancelWay {
    const char* name;
    std::function<void(Progress&)> press;
};

// GoogleTest finds this by its name and prints the way's name in reports in place of the raw bytes
// of the struct.
void PrintTo(const CancelWay& way, std::ostream* os) { *os << way.name; }

class ProgressCancelTest : public ProgressTest, public ::testing::WithParamInterface<CancelWay> {};

TEST_P(ProgressCancelTest, SetsTheUpdateStopAndLeavesTheWindowOpen) {
    progress.show(true);
    progress.setStatus("Starting download of update.");
    progress.setRange(0, 2048);
    progress.setValue(1024);
    Progress* w = progress.window();
    // The flag must start lowered, or the check after the press would prove nothing.
    ASSERT_FALSE(state.UpdateStop);

    GetParam().press(*w);

    EXPECT_TRUE(state.UpdateStop);
    // Compared by pointer, because a window closed and made again would also count as open.
    ASSERT_EQ(progress.window(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->findChild<QLabel*>("Status")->text(), "Starting download of update.");
    EXPECT_EQ(w->findChild<QProgressBar*>("bar")->value(), 1024);
    EXPECT_EQ(w->findChild<QProgressBar*>("bar")->maximum(), 2048);

    progress.close();
    EXPECT_TRUE(state.UpdateStop);  // closing leaves the flag to the operation that polls it
}

// The names become part of the test names, so they must be unique and hold no blanks. Return and
// Enter are separate keys in Qt, the second being the one on the keypad, and are tried one by one.
INSTANTIATE_TEST_SUITE_P(
    Ways, ProgressCancelTest,
    ::testing::Values(CancelWay{"Click",
                                [](Progress& w) {
                                    QTest::mouseClick(w.findChild<QPushButton*>("CancelButton"),
                                                      Qt::LeftButton);
                                }},
                      CancelWay{"Return", [](Progress& w) { QTest::keyClick(&w, Qt::Key_Return); }},
                      CancelWay{"Enter", [](Progress& w) { QTest::keyClick(&w, Qt::Key_Enter); }},
                      CancelWay{"Escape", [](Progress& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
                      CancelWay{"EscapeOnTheBar",
                                [](Progress& w) {
                                    // Sent to the bar and not to the window: a key that a child
                                    // widget does not use is passed on to its parent.
                                    QTest::keyClick(w.findChild<QProgressBar*>("bar"),
                                                    Qt::Key_Escape);
                                }},
                      CancelWay{"CloseBox", [](Progress& w) { w.close(); }}),
    [](const ::testing::TestParamInfo<CancelWay>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
