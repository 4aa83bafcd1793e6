#pragma once

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <optional>

#include "platform/clock.h"
#include "platform/locale_format.h"
#include "platform/numbered_error.h"
#include "ui/progress.h"
#include "update/data_file_update.h"

class QPushButton;

namespace brindle {

class Dialogs;
class EventYield;
struct AppState;

// The main window's part in the data file update: the WebUpdate button's click, the progress
// window that the update and start-up's unpacking drive, and the network they use.
class WebUpdate {
public:
    WebUpdate(AppState& state, Dialogs& dialogs, const Locale& locale, EventYield& yield,
              QWidget& mainWindow, QPushButton& button);

    // The click on WebUpdate: the whole update, with the button disabled while it runs; an
    // update that replaced the data file says so, with the date of the new copy.
    UpdateResult clicked();
    // Start-up's unpacking of the main listing file: the main window shown, then the progress
    // window while the archive unpacks. An error when the unpacking could not start.
    std::optional<NumberedError> unpackMainListing(const QString& archivePath,
                                                   const QString& folder);
    // Closes the progress window if it is open (shutdown).
    void closeProgress() { progress_.close(); }
    ProgressController& progress() { return progress_; }

    // Bounds of the unpacking; tests narrow them.
    UnpackLimits limits;

private:
    AppState& state_;
    Dialogs& dialogs_;
    const Locale& locale_;  // the main window's: the update's date is written as its texts are
    EventYield& yield_;
    QWidget& mainWindow_;
    QPointer<QPushButton> button_;
    ProgressController progress_;
    QNetworkAccessManager network_;
    SteadyClock clock_;
};

}  // namespace brindle
