/*
 * Asks for a file or a folder in a modal dialog and returns the chosen path, or nullopt when the
 * user cancels.
 */
#include "ui/qt_file_dialogs.h"

#include <QDir>
#include <QFileDialog>

namespace brindle {

std::optional<QString> QtFileDialogs::openFile(const OpenFile& request) {
    QFileDialog dialog(owner_, request.caption, request.initialFolder, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The chosen file need not exist: a new main listing may be fetched later.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.presetName.isEmpty()) dialog.selectFile(request.presetName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> QtFileDialogs::chooseFolder(const QString& caption,
                                                   const QString& initialFolder) {
    const QString folder = QFileDialog::getExistingDirectory(owner_, caption, initialFolder);
    if (folder.isEmpty()) return std::nullopt;
    // Brings the path to one plain form: "/data/old/../lists/" comes back as "/data/lists",
    // without the trailing slash.
    return QDir::cleanPath(folder);
}

}  // namespace brindle
