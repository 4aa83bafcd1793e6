#include "ui/progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_state.h"
#include "ui/centred_button_row.h"

namespace brindle {

Progress::Progress(AppState& state, QWidget* owner)
    : QDialog(owner),
      state_(state),
      status_(new QLabel(designStatus(), this)),
      bar_(new QProgressBar(this)),
      cancelButton_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("Progress"));
    setWindowTitle(caption());
    setModal(false);
    setWindowModality(Qt::NonModal);

    status_->setObjectName(QStringLiteral("Status"));
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setOrientation(Qt::Horizontal);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setDefault(true);
    cancelButton_->setAutoDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addLayout(centredButtonRow(cancelButton_));
    setMinimumWidth(360);
    cancelButton_->setFocus();

    connect(cancelButton_, &QPushButton::clicked, this, [this] { state_.UpdateStop = true; });
}

void Progress::reject() { cancelButton_->click(); }

ProgressController::ProgressController(AppState& state, QWidget* mainWindow)
    : state_(state), mainWindow_(mainWindow) {}

ProgressController::~ProgressController() { close(); }

Progress& ProgressController::ensureWindow(QWidget* owner) {
    if (!window_) window_ = new Progress(state_, owner);
    return *window_;
}

void ProgressController::show(bool ownedByMainWindow) {
    QWidget* owner = ownedByMainWindow ? mainWindow_.data() : nullptr;
    Progress& w = ensureWindow(owner);
    // A window first referred to before it was shown may have been made for the other owner.
    if (!w.isVisible() && w.parentWidget() != owner) w.setParent(owner, w.windowFlags());
    w.show();
    w.raise();
}

void ProgressController::setStatus(const QString& text) {
    ensureWindow(nullptr).status()->setText(text);
}

void ProgressController::setRange(int minimum, int maximum) {
    ensureWindow(nullptr).bar()->setRange(minimum, maximum);
}

void ProgressController::setValue(int value) { ensureWindow(nullptr).bar()->setValue(value); }

void ProgressController::close() {
    // Deleted at once rather than later: a deferred delete would let the next show() find the
    // old window with its old texts while the event loop has not run yet.
    delete window_.data();
}

}  // namespace brindle
