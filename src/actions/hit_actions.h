#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "actions/enqueue_command.h"

namespace brindle {

// What the hit list's menu offers for a file, by its actual name: the preview for a picture
// that this system's image readers can read (bmp, jpg, jpeg, gif, png, webp, tif, tiff, and
// the metafiles wmf and emf, each only where a reader for it is installed), the enqueue item
// for audio (the last four characters ".mp3" or ".wav"). Case does not count.
enum class HitFileKind { Picture, Audio, Other };
HitFileKind hitFileKind(const QString& fileName);

// What the user is told when the desktop has nothing to open path with, and when the media
// player command cannot be started; a program that starts and then fails tells the user itself.
QString hitActionFailed(const QString& path);
QString enqueueFailed(const QString& commandText);

// Asks the desktop to open the file folder + name, or the folder itself, with the program the
// user chose for it (xdg-open on a plain desktop). False when the desktop refused at once; a
// failure of the program that opens it is not seen.
bool ShellOpenFile(const QString& folder, const QString& name);
bool ShellOpenFolder(const QString& folder);

// Shows the file selected in the file manager when one answers the freedesktop FileManager1
// call on the session bus, and opens its folder otherwise; false as ShellOpenFolder.
bool ShowFileInFolder(const QString& folder, const QString& name);

// A picture file read for the preview: the image, or a message naming the file when it cannot
// be shown (not a picture Qt can read, damaged, empty). A picture larger than largest either
// way is decoded scaled down to fit it, keeping its proportions (a JPEG reader scales while it
// decodes, so a 48-megapixel photo never exists at full size); an empty largest means the
// primary screen's available area in device pixels, the most a preview window can show.
struct PreviewPicture {
    QImage image;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
PreviewPicture loadPreviewPicture(const QString& path, QSize largest = {});

}  // namespace brindle
