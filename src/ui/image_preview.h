#pragma once

#include <QImage>
#include <QWidget>

class QFrame;
class QLabel;

namespace brindle {

// The image preview: one picture stretched to fit the window, keeping its proportions. The
// box PicBox fills the window; the picture Pic sits at the top-left of its inside. Modeless,
// without an owner; discarded when closed.
class ImagePreview : public QWidget {
    Q_OBJECT
public:
    ImagePreview();

    static QString caption() { return QStringLiteral("Image Preview"); }

    // Shows image in Pic; the fit follows at the next resize or activation.
    void setPicture(const QImage& image);

    QFrame* picBox() const { return picBox_; }
    QLabel* pic() const { return pic_; }

    // Lays the box and the picture out for the window's current size.
    void fit();

    // Centres the window over the owner's frame, inside the screen's available area.
    void placeOver(const QRect& ownerFrame, const QRect& available);

protected:
    void keyPressEvent(QKeyEvent* event) override;  // Esc closes
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFrame* picBox_;
    QLabel* pic_;
    QSize pictureSize_;
};

}  // namespace brindle
