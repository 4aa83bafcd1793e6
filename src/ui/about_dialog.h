#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

namespace brindle {

// The About window: title, version, description and platform in a framed panel (`Frame1`),
// the logo `imgLogo` and `Command1` to close it. It has no caption text. Made afresh for every
// showing, so the labels are filled each time it loads.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* owner = nullptr);

    // "Version " and the three numbers as plain decimals: 1, 2, 30 give "Version 1.2.30".
    static QString versionLine(int major, int minor, int revision);
    static QString platformText() { return QStringLiteral("Linux and other desktops with Qt 6"); }

private:
    QLabel* productName_;
    QLabel* version_;
    QLabel* description_;
    QLabel* platform_;
    QLabel* logo_;
    QFrame* textPanel_;
    QPushButton* closeButton_;
};

}  // namespace brindle
