// Peak memory and time of reading a large photo for the image preview, as the preview reads it
// (loadPreviewPicture, fitted to a 1920 x 1080 screen). The photo, 8000 x 6000 in colour, is
// written by a child process, so that the full-size image made to encode it does not count in
// this process's peak.
//   brindle-preview-bench [FOLDER]     (default $BRINDLE_BENCH_DIR or /tmp/brindle-bench)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "actions/hit_actions.h"

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Detail everywhere, as in a photo: a plain colour would leave the decoder nothing to do.
bool writePhoto(const QString& path) {
    QImage image(8000, 6000, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) line[i] = uchar((i * 7 + y * 3) ^ y);
    }
    return image.save(path, "JPEG", 80);
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray env = qgetenv("BRINDLE_BENCH_DIR");
    const QString folder = argc > 1        ? QString::fromLocal8Bit(argv[1])
                           : env.isEmpty() ? QStringLiteral("/tmp/brindle-bench")
                                           : QString::fromLocal8Bit(env);
    QDir().mkpath(folder);
    const QString photo = QDir(folder).filePath(QStringLiteral("photo-8000x6000.jpg"));
    if (!QFileInfo::exists(photo)) {
        const pid_t child = fork();
        if (child == 0) {
            QCoreApplication app(argc, argv);
            _exit(writePhoto(photo) ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || status != 0) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(photo));
            return 1;
        }
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    const brindle::PreviewPicture picture = brindle::loadPreviewPicture(photo, QSize(1920, 1080));
    const qint64 ms = timer.elapsed();
    if (!picture.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(picture.error));
        return 1;
    }
    std::printf("photo %s (%lld bytes), shown at %d x %d\n", qPrintable(photo),
                static_cast<long long>(QFileInfo(photo).size()), picture.image.width(),
                picture.image.height());
    std::printf("read_ms %lld\npeak_before_kb %ld\npeak_after_kb %ld\npeak_added_kb %ld\n",
                static_cast<long long>(ms), before, peakKilobytes(), peakKilobytes() - before);
    return 0;
}
