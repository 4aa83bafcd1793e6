/*
 * Builds the preview window and keeps one picture scaled to it. setPicture() stores the picture's
 * size and hands the pixmap to the label without laying anything out. fit() does the layout: it
 * turns the window's and the label's sizes into twips, asks FitPreviewImage() for the new ones and
 * turns those back into pixels. Both resizeEvent() and changeEvent() run it.
 */
#include "ui/image_preview.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

#include "ui/image_preview_layout.h"
#include "ui/program_icon.h"
#include "ui/search_form_layout.h"
#include "ui/window_placement.h"

namespace brindle {

ImagePreview::ImagePreview() {
    setObjectName(QStringLiteral("ImgPre"));
    setWindowTitle(caption());
    setWindowIcon(programIcon());
    // Closing deletes the object, so it must be created with new, and a pointer to it is dead
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);

    picBox_ = new QFrame(this);
    picBox_->setObjectName(QStringLiteral("PicBox"));
    picBox_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picBox_->setLineWidth(2);

    pic_ = new QLabel(picBox_);
    pic_->setObjectName(QStringLiteral("Pic"));
    // The label stretches the pixmap to its own size, so fit() only has to resize the label.
    pic_->setScaledContents(true);
    pic_->move(picBox_->frameWidth(), picBox_->frameWidth());

    resize(twipsToPixels(image_preview_design::kInnerWidth, logicalDpiX()),
           twipsToPixels(image_preview_design::kInnerHeight, logicalDpiY()));
}

void ImagePreview::setPicture(const QImage& image) {
    // Before the first call this is QSize's invalid -1 x -1, which FitPreviewImage() treats as no
    // picture.
    pictureSize_ = image.size();
    pic_->setPixmap(QPixmap::fromImage(image));
}

void ImagePreview::fit() {
    const double tx = twipsPerPixel(logicalDpiX()), ty = twipsPerPixel(logicalDpiY());
    const QSizeF inner(width() * tx, height() * ty);
    const QSizeF previous(pic_->width() * tx, pic_->height() * ty);
    const PreviewLayout layout =
        FitPreviewImage(inner, pictureSize_.width(), pictureSize_.height(), previous);
    picBox_->resize(twipsToPixels(layout.box.width(), logicalDpiX()),
                    twipsToPixels(layout.box.height(), logicalDpiY()));
    pic_->resize(twipsToPixels(layout.pic.width(), logicalDpiX()),
                 twipsToPixels(layout.pic.height(), logicalDpiY()));
}

void ImagePreview::placeOver(const QRect& ownerFrame, const QRect& available) {
    move(centredOver(frameGeometry().size(), ownerFrame, available));
}

void ImagePreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImagePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void ImagePreview::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActivationChange also comes when the window loses the focus; only gaining it fits the
    // picture again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) fit();
}

}  // namespace brindle
