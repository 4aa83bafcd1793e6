/*
 * Finds an icon by trying files, then the theme, and takes the first that passes drawable(); the
 * style's icon is returned untested as the last resort.
 */
#include "ui/program_icon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>

namespace brindle {

namespace {

// Renders a pixmap as proof, since a non-null icon may still yield no picture.
bool drawable(const QIcon& icon) {
    return !icon.isNull() && !icon.pixmap(kProgramIconSize, kProgramIconSize).isNull();
}

}  // namespace

QIcon programIcon() {
    const QString candidates[] = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brindle.svg")),
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../share/icons/hicolor/scalable/apps/brindle.svg")),
        QStringLiteral(BRINDLE_DATADIR "/../icons/hicolor/scalable/apps/brindle.svg"),
    };
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile()) continue;
        // Resolves the ".." parts: "/usr/bin/../share" becomes "/usr/share".
        QIcon icon(QDir::cleanPath(path));
        if (drawable(icon)) return icon;
    }
    QIcon themed = QIcon::fromTheme(QStringLiteral("brindle"));
    if (drawable(themed)) return themed;
    return QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
}

}  // namespace brindle
