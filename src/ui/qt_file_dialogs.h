#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/file_dialogs.h"

namespace brindle {

// File and folder dialogs of the platform theme, modal over the owner.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    std::optional<QString> openFile(const OpenFile& request) override;
    std::optional<QString> chooseFolder(const QString& caption,
                                        const QString& initialFolder) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace brindle
