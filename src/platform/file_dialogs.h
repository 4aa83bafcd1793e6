#pragma once

#include <QString>
#include <optional>

namespace brindle {

// The one way logic and windows ask the user for a file or a folder. The window implements it
// with QFileDialog; tests with scripted answers (tests/support/scripted_file_dialogs.h), so that
// no dialog ever blocks a test.
class FileDialogs {
public:
    struct OpenFile {
        QString caption;
        QString initialFolder;
        QString presetName;     // the file name the dialog starts with
        QString defaultSuffix;  // added to a typed name without one ("txt")
        QString filter;         // "Listing files (*.txt)"; empty for all files
    };

    virtual ~FileDialogs() = default;
    // The chosen file's full path; nothing when the user cancels. The file need not exist.
    virtual std::optional<QString> openFile(const OpenFile& request) = 0;
    // The chosen folder's path, without a trailing separator; nothing when the user cancels.
    virtual std::optional<QString> chooseFolder(const QString& caption,
                                                const QString& initialFolder) = 0;
};

}  // namespace brindle
