#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "actions/enqueue_command.h"

namespace brindle {

// What the hit list's menu offers for a file, by the last four characters of its actual name,
// lower-cased: pictures get the preview, audio the enqueue item. Only these exact endings count
// (".jpeg" is neither).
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
// be shown (not a picture Qt can read, damaged, empty).
struct PreviewPicture {
    QImage image;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
PreviewPicture loadPreviewPicture(const QString& path);

}  // namespace brindle
