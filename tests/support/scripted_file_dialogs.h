#pragma once

#include <QQueue>
#include <QStringList>
#include <optional>

#include "platform/file_dialogs.h"

namespace brindle::test {

// File dialogs for tests: each call takes the next queued answer (a path, or nothing for
// Cancel) and records what it was asked. A call with no answer queued fails the running test
// and cancels.
class ScriptedFileDialogs : public FileDialogs {
public:
    std::optional<QString> openFile(const OpenFile& request) override;
    std::optional<QString> chooseFolder(const QString& caption,
                                        const QString& initialFolder) override;

    void answer(const QString& path) { answers_.enqueue(path); }
    void cancel() { answers_.enqueue(std::nullopt); }
    int pendingAnswers() const { return int(answers_.size()); }

    QList<OpenFile> fileRequests;  // every openFile call, in order
    QStringList folderRequests;    // the initial folder of every chooseFolder call

private:
    std::optional<QString> next(const QString& what);
    QQueue<std::optional<QString>> answers_;
};

}  // namespace brindle::test
