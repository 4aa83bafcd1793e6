#include "ui/image_preview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>

#include "actions/hit_actions.h"
#include "support/qt_print.h"
#include "ui/hit_list_fixture.h"

namespace brindle {
namespace {

// A photo as a camera writes it, with detail everywhere (a plain colour would leave nothing to
// decode). Made once per test program: 8000 x 6000 takes a moment to encode.
QString largeJpeg(const QTemporaryDir& dir, const char* name, QSize size, QImage::Format format) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) line[i] = uchar((i * 7 + y * 3) ^ y);
    }
    EXPECT_TRUE(image.save(path, "JPEG", 80)) << path.toStdString();
    return path;
}

class LargePhotos : public test::HitListFixture {
protected:
    static void SetUpTestSuite() {
        photos_ = new QTemporaryDir;
        colour_ = largeJpeg(*photos_, "colour.jpg", {8000, 6000}, QImage::Format_RGB888);
        grey_ = largeJpeg(*photos_, "grey.jpg", {6000, 6000}, QImage::Format_Grayscale8);
    }
    static void TearDownTestSuite() { delete photos_; }
    void SetUp() override {
        test::HitListFixture::SetUp();
        // No image the reader makes may take 100 MB or more: a decoder that made the whole
        // photo first (192 MB in colour) fails here.
        limit_ = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(100);
    }
    void TearDown() override { QImageReader::setAllocationLimit(limit_); }

    static inline QTemporaryDir* photos_ = nullptr;
    static inline QString colour_, grey_;
    int limit_ = 0;
};

TEST_F(LargePhotos, AreDecodedNoLargerThanTheScreenThePreviewIsOn) {
    const QSize screen = QGuiApplication::primaryScreen()->availableSize() *
                         QGuiApplication::primaryScreen()->devicePixelRatio();
    form->show();
    for (const QString& path : {colour_, grey_}) {
        SCOPED_TRACE(path.toStdString());
        form->hitActions().showImagePreview(path);
        ASSERT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
        ImagePreview* preview = form->imagePreview();
        ASSERT_NE(preview, nullptr);
        const QSize shown = preview->pic()->pixmap().size();
        EXPECT_LE(shown.width(), screen.width());
        EXPECT_LE(shown.height(), screen.height());
        const QSize full = QImageReader(path).size();
        EXPECT_TRUE(shown.width() == screen.width() || shown.height() == screen.height());
        EXPECT_NEAR(double(shown.width()) / shown.height(), double(full.width()) / full.height(),
                    0.01);
    }
}

TEST_F(LargePhotos, AreDecodedToTheSizeAsked) {
    const PreviewPicture picture = loadPreviewPicture(colour_, QSize(376, 353));
    ASSERT_TRUE(picture.ok()) << picture.error.toStdString();
    EXPECT_EQ(picture.image.size(), QSize(376, 282));
    // A picture smaller than the bound is left at its own size.
    const QString small = photos_->filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(QImage(QSize(40, 30), QImage::Format_RGB32).save(small));
    EXPECT_EQ(loadPreviewPicture(small, QSize(376, 353)).image.size(), QSize(40, 30));
}

}  // namespace
}  // namespace brindle
