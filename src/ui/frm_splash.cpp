/*
 * Finds the program's icon and builds the modal About window that shows it. The icon search takes
 * the first candidate that really yields a picture and ends in a standard icon of the style, so it
 * needs a running QApplication. The constructor fills the labels and then nests the layouts, which
 * hand the parentless widgets to the frame or the dialog for destruction.
 */
#include "ui/frm_splash.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace brindle {

namespace {

// Used both to test an icon and to show it, so the logo is drawn at the size that was tried.
constexpr int kLogoSize = 64;

// An icon can be non-null and still give no pixmap, as when no plug-in reads its format, so this
// renders it once to find out.
bool drawable(const QIcon& icon) {
    return !icon.isNull() && !icon.pixmap(kLogoSize, kLogoSize).isNull();
}

}  // namespace

QIcon programIcon() {
    const QString candidates[] = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brindle.svg")),
        QStringLiteral(BRINDLE_DATADIR "/../icons/hicolor/scalable/apps/brindle.svg"),
    };
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile()) continue;
        // cleanPath folds the ".." away: /usr/share/brindle/../icons becomes /usr/share/icons.
        QIcon icon(QDir::cleanPath(path));
        if (drawable(icon)) return icon;
    }
    QIcon themed = QIcon::fromTheme(QStringLiteral("brindle"));
    if (drawable(themed)) return themed;
    // The last resort is returned without the drawable() test.
    return QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
}

QString FrmSplash::versionLine(int major, int minor, int revision) {
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

FrmSplash::FrmSplash(QWidget* owner)
    : QDialog(owner),
      lblProductName_(new QLabel),
      lblVersion_(new QLabel),
      appDesc_(new QLabel),
      lblPlatform_(new QLabel(platformText())),
      imgLogo_(new QLabel),
      frame1_(new QFrame),
      command1_(new QPushButton(QStringLiteral("&Close"))) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QString());
    setModal(true);

    lblProductName_->setObjectName(QStringLiteral("lblProductName"));
    lblVersion_->setObjectName(QStringLiteral("lblVersion"));
    appDesc_->setObjectName(QStringLiteral("AppDesc"));
    lblPlatform_->setObjectName(QStringLiteral("lblPlatform"));
    imgLogo_->setObjectName(QStringLiteral("imgLogo"));
    frame1_->setObjectName(QStringLiteral("Frame1"));
    command1_->setObjectName(QStringLiteral("Command1"));

    // Filled on every load: the window is made anew for each showing.
    lblProductName_->setText(QStringLiteral("Brindle"));
    lblVersion_->setText(
        versionLine(BRINDLE_VERSION_MAJOR, BRINDLE_VERSION_MINOR, BRINDLE_VERSION_REVISION));
    appDesc_->setText(QStringLiteral(BRINDLE_DESCRIPTION));

    QFont titleFont = lblProductName_->font();
    // Relative to the user's font: 10 points become 18.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    lblProductName_->setFont(titleFont);
    appDesc_->setWordWrap(true);

    const QIcon icon = programIcon();
    imgLogo_->setPixmap(icon.pixmap(kLogoSize, kLogoSize));
    imgLogo_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    setWindowIcon(icon);

    frame1_->setFrameShape(QFrame::StyledPanel);
    // Constructing the layout on the frame makes the labels added below its children.
    auto* labels = new QVBoxLayout(frame1_);
    labels->addWidget(lblProductName_);
    labels->addWidget(lblVersion_);
    labels->addSpacing(8);
    labels->addWidget(appDesc_);
    labels->addWidget(lblPlatform_);
    labels->addStretch();

    auto* top = new QHBoxLayout;
    top->addWidget(imgLogo_);
    // Only the frame has a stretch factor, so extra width goes to the text and not to the logo.
    top->addWidget(frame1_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(command1_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    command1_->setDefault(true);
    // accept() hides the dialog and ends a running exec().
    connect(command1_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace brindle
