#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

namespace brindle {

// The program's icon: brindle.svg beside the executable, then the installed hicolor icon, then
// the icon theme's "brindle", and a standard icon of the style when none of them can be drawn
// (for example when Qt's SVG plug-in is missing).
QIcon programIcon();

// The About window: title, version, description and platform in `Frame1`, the logo `imgLogo`
// and `Command1` to close it. It has no caption text. Made afresh for every showing, so the
// labels are filled each time it loads.
class FrmSplash : public QDialog {
    Q_OBJECT
public:
    explicit FrmSplash(QWidget* owner = nullptr);

    // "Version " and the three numbers as plain decimals: 1, 2, 30 give "Version 1.2.30".
    static QString versionLine(int major, int minor, int revision);
    static QString platformText() { return QStringLiteral("Linux and other desktops with Qt 6"); }

private:
    QLabel* lblProductName_;
    QLabel* lblVersion_;
    QLabel* appDesc_;
    QLabel* lblPlatform_;
    QLabel* imgLogo_;
    QFrame* frame1_;
    QPushButton* command1_;
};

}  // namespace brindle
