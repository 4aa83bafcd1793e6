/*
 * Records each request, then takes the next answer. Both kinds of dialog share one queue, so
 * answers must be queued in the order in which the dialogs come up.
 */
#include "support/scripted_file_dialogs.h"

#include <gtest/gtest.h>

namespace brindle::test {

std::optional<QString> ScriptedFileDialogs::openFile(const OpenFile& request) {
    fileRequests.append(request);
    return next(QStringLiteral("a file dialog"));
}

std::optional<QString> ScriptedFileDialogs::chooseFolder(const QString&,
                                                         const QString& initialFolder) {
    folderRequests.append(initialFolder);
    return next(QStringLiteral("a folder dialog"));
}

std::optional<QString> ScriptedFileDialogs::next(const QString& what) {
    if (answers_.isEmpty()) {
        ADD_FAILURE() << "no answer queued for " << what.toStdString();
        // A queued cancel() gives the same value, so the caller goes on as after Cancel.
        return std::nullopt;
    }
    return answers_.dequeue();
}

}  // namespace brindle::test
