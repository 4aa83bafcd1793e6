#include "ui/web_update.h"

#include <QPushButton>

#include "core/app_state.h"
#include "core/startup.h"
#include "platform/dialogs.h"

namespace brindle {

WebUpdate::WebUpdate(AppState& state, Dialogs& dialogs, const Locale& locale, EventYield& yield,
                     QWidget& mainWindow, QPushButton& button)
    : state_(state),
      dialogs_(dialogs),
      locale_(locale),
      yield_(yield),
      mainWindow_(mainWindow),
      button_(&button),
      progress_(state, &mainWindow) {}

UpdateResult WebUpdate::clicked() {
    // A Cancel pressed after the last update's final poll is not this run's.
    if (!state_.Unloading) state_.UpdateStop = false;
    const UpdateSettings settings{state_.WebServer, state_.ArchiveFile, state_.LocalFolder};
    UpdateSeams seams{dialogs_, yield_, progress_, clock_, state_.UpdateStop,
                      // Enabled again only while the settings still name an update.
                      [this](bool on) {
                          if (button_) button_->setEnabled(on && webUpdateConfigured(state_));
                      },
                      limits};
    const UpdateResult result = runDataFileUpdate(settings, seams, network_);
    if (result.outcome == UpdateResult::Outcome::Updated)
        dialogs_.message(updatedMessage(result.archiveDate, locale_));
    return result;
}

std::optional<NumberedError> WebUpdate::unpackMainListing(const QString& archivePath,
                                                          const QString& folder) {
    mainWindow_.show();
    // Cancel in the progress window, or a quit, ends the unpacking with the listing as it was.
    UnpackLimits stoppable = limits;
    stoppable.stop = &state_.UpdateStop;
    const UnpackResult r =
        unpackAtStartup(archivePath, folder, dialogs_, progress_, yield_, stoppable);
    if (!state_.Unloading) state_.UpdateStop = false;
    if (!r.started) return errors::kPathFileAccess;
    return std::nullopt;
}

}  // namespace brindle
