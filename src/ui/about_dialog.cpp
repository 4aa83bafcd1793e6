/*
 * Builds a modal About window in its constructor: it names the widgets, fills the labels, sets
 * fonts and icon, and then nests the layouts. The widgets start without a parent, and adding them
 * to the layouts gives them to the panel or the dialog, which then destroys them. Once built, the
 * one action left is the button, which ends the dialog.
 */
#include "ui/about_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/program_icon.h"

namespace brindle {

// Each arg() fills the lowest numbered marker left, so the order of the calls sets the order of
// the numbers.
QString AboutDialog::versionLine(int major, int minor, int revision) {
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

AboutDialog::AboutDialog(QWidget* owner)
    : QDialog(owner),
      productName_(new QLabel),
      version_(new QLabel),
      description_(new QLabel),
      platform_(new QLabel(platformText())),
      logo_(new QLabel),
      textPanel_(new QFrame),
      closeButton_(new QPushButton(QStringLiteral("&Close"))) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QString());
    setModal(true);

    productName_->setObjectName(QStringLiteral("lblProductName"));
    version_->setObjectName(QStringLiteral("lblVersion"));
    description_->setObjectName(QStringLiteral("AppDesc"));
    platform_->setObjectName(QStringLiteral("lblPlatform"));
    logo_->setObjectName(QStringLiteral("imgLogo"));
    textPanel_->setObjectName(QStringLiteral("Frame1"));
    closeButton_->setObjectName(QStringLiteral("Command1"));

    // Filled on every load: the window is made anew for each showing.
    productName_->setText(QStringLiteral("Brindle"));
    version_->setText(
        versionLine(BRINDLE_VERSION_MAJOR, BRINDLE_VERSION_MINOR, BRINDLE_VERSION_REVISION));
    description_->setText(QStringLiteral(BRINDLE_DESCRIPTION));

    QFont titleFont = productName_->font();
    // The title scales with the user's font instead of having a fixed size: a 10 point font gives
    // 18 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    productName_->setFont(titleFont);
    description_->setWordWrap(true);

    const QIcon icon = programIcon();
    logo_->setPixmap(icon.pixmap(kProgramIconSize, kProgramIconSize));
    logo_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    setWindowIcon(icon);

    textPanel_->setFrameShape(QFrame::StyledPanel);
    auto* labels = new QVBoxLayout(textPanel_);
    labels->addWidget(productName_);
    labels->addWidget(version_);
    labels->addSpacing(8);
    labels->addWidget(description_);
    labels->addWidget(platform_);
    labels->addStretch();

    auto* top = new QHBoxLayout;
    top->addWidget(logo_);
    // The stretch of 1 gives spare width to the text panel, while the logo keeps to its own width.
    top->addWidget(textPanel_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    // Enter presses the default button, so the keyboard closes the window as a click does.
    closeButton_->setDefault(true);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace brindle
