#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/progress_sink.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace brindle {

struct AppState;

// The progress window: the status line `Status`, the bar `bar` and `CancelButton`. It has no
// logic beyond Cancel, which only sets UpdateStop: the running operation polls the flag, stops and
// closes the window. Enter, Esc and the close box all press Cancel, so the window stays until
// its caller closes it. Never modal.
class Progress : public QDialog {
    Q_OBJECT
public:
    explicit Progress(AppState& state, QWidget* owner = nullptr);

    QLabel* status() const { return status_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    static QString caption() { return QStringLiteral("Brindle working, Please Wait..."); }
    static QString designStatus() { return QStringLiteral("Download Progress"); }

public slots:
    // Esc and the close box end up here; they act as Cancel instead of hiding the window.
    void reject() override;

private:
    AppState& state_;
    QLabel* status_;
    QProgressBar* bar_;
    QPushButton* cancelButton_;
};

// The ProgressSink that the update and the unpacking drive. It creates a fresh Progress window
// when the window is first shown or first referred to, and discards it on close(), so every new
// showing starts from the design values. Shutdown calls close() as well.
class ProgressController : public ProgressSink {
public:
    // mainWindow is the owner for show(true); it may be set later with setMainWindow().
    explicit ProgressController(AppState& state, QWidget* mainWindow = nullptr);
    ~ProgressController() override;
    ProgressController(const ProgressController&) = delete;
    ProgressController& operator=(const ProgressController&) = delete;

    void setMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

    void show(bool ownedByMainWindow) override;
    void setStatus(const QString& text) override;
    void setRange(int minimum, int maximum) override;
    void setValue(int value) override;
    void close() override;

    // The current window, or null when none has been created since the last close().
    Progress* window() const { return window_; }
    bool isOpen() const { return window_ && window_->isVisible(); }

private:
    Progress& ensureWindow(QWidget* owner);

    AppState& state_;
    QPointer<QWidget> mainWindow_;
    QPointer<Progress> window_;
};

}  // namespace brindle
