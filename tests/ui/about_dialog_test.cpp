/*
 * Checks the about dialog in two ways: shown directly, where its widgets are looked up by object
 * name and compared with the build's version and description macros, and opened through HelpMenu
 * over an owner window. In the second case a ModalWatch callback inspects the dialog and closes
 * it, leaving its findings in locals that are checked after showAbout returns. Renaming a widget
 * breaks the lookups here.
 */
#include "ui/about_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "support/qt_print.h"
#include "ui/help_menu.h"
#include "ui/modal_watch.h"

namespace brindle {
namespace {

TEST(AboutDialog, VersionLineHasNoLeadingZeros) {
    EXPECT_EQ(AboutDialog::versionLine(1, 2, 30), "Version 1.2.30");
    EXPECT_EQ(AboutDialog::versionLine(0, 1, 7), "Version 0.1.7");
    EXPECT_EQ(AboutDialog::versionLine(10, 0, 100), "Version 10.0.100");
}

TEST(AboutDialog, FillsItsLabelsFromTheBuild) {
    AboutDialog w;
    w.show();
    EXPECT_EQ(w.objectName(), "frmSplash");
    EXPECT_TRUE(w.windowTitle().isEmpty());
    auto label = [&](const char* name) { return w.findChild<QLabel*>(name); };
    ASSERT_TRUE(label("lblProductName") && label("lblVersion") && label("AppDesc") &&
                label("lblPlatform") && label("imgLogo"));
    EXPECT_EQ(label("lblProductName")->text(), "Brindle");
    EXPECT_EQ(label("lblVersion")->text(),
              AboutDialog::versionLine(BRINDLE_VERSION_MAJOR, BRINDLE_VERSION_MINOR,
                                       BRINDLE_VERSION_REVISION));
    // Checks the shape apart from versionLine, which also made the expected text above: three
    // numbers, none padded, so 1.2.30 fits and 1.02.30 does not.
    EXPECT_TRUE(QRegularExpression("^Version (0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*)){2}$")
                    .match(label("lblVersion")->text())
                    .hasMatch());
    EXPECT_EQ(label("AppDesc")->text(), BRINDLE_DESCRIPTION);
    EXPECT_FALSE(label("lblPlatform")->text().contains("Windows"));
    EXPECT_FALSE(label("imgLogo")->pixmap().isNull());

    auto* frame = w.findChild<QFrame*>("Frame1");
    ASSERT_NE(frame, nullptr);
    for (const char* name : {"lblProductName", "lblVersion", "AppDesc", "lblPlatform"})
        EXPECT_TRUE(frame->isAncestorOf(label(name))) << name;

    auto* close = w.findChild<QPushButton*>("Command1");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "&Close");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
}

TEST(AboutDialog, ShowAboutIsModalOverTheOwnerAndDiscardedAfterwards) {
    QWidget owner;
    owner.show();
    QString seenParent;
    bool seenModal = false;
    test::ModalWatch watch([&](QWidget* modal) {
        auto* splash = qobject_cast<AboutDialog*>(modal);
        if (!splash) return;
        seenModal = splash->isModal();
        seenParent = splash->parentWidget() == &owner ? "owner" : "other";
        // The click closes the dialog from inside the callback, so that showAbout can return.
        QTest::mouseClick(splash->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    });

    HelpMenu::showAbout(&owner);

    ASSERT_EQ(watch.what(), "brindle::AboutDialog");
    EXPECT_TRUE(seenModal);
    EXPECT_EQ(seenParent, "owner");
    // The dialog was a child of owner while open, so one that was only hidden would still be found
    // here.
    EXPECT_TRUE(owner.findChildren<AboutDialog*>().isEmpty());
}

}  // namespace
}  // namespace brindle
