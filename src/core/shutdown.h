#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/app_state.h"
#include "platform/dialogs.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"

namespace brindle {

namespace shutdown_text {
inline constexpr QStringView kInvalidDataFolder =
    u"The Local Data Folder path is invalid.\r\n\r\nUnable to save the online sources list.";
}  // namespace shutdown_text

// What shutdown needs from the main window.
class ShutdownView : public EventYield {
public:
    virtual bool isMinimised() const = 0;
    virtual QRectF placementTwips() const = 0;      // x left, y top, width, height
    virtual void message(const QString& text) = 0;  // OK box titled "Brindle"
    // Closes the About window, the options dialog, the location editor, the progress window,
    // the image preview and the help browser, in that order; not the results window.
    virtual void closeOtherWindows() = 0;
    virtual void enableSndQTime(bool enabled) = 0;
    virtual void closeMainWindow() = 0;
};

struct ShutdownResult {
    bool ran = false;      // false when Unloading was already set
    QStringList problems;  // every message shown, in order
};

// The main window's close handler: saves the settings and (unless minimised) the placement,
// writes both location tables when the data folder is usable and the table's guard allows it,
// asks a running refresh to stop, closes the other windows and sets Unloading, every stop
// request and QuitPending. Runs once per program: Unloading is set before anything can yield. A
// table or a settings file that cannot be written is reported and the next step still runs.
ShutdownResult runCloseHandler(AppState& state, ShutdownView& view, SettingsStore& settings,
                               const Locale& locale);

enum class QuitTick {
    ServeQueue,      // no quit pending: the tick serves the send queue
    WaitForRefresh,  // a quit is pending behind a running refresh
    Quit,            // the other windows and the main window were closed, the timer stopped
};

// The quit step of the SndQTime tick.
QuitTick runQuitStep(AppState& state, ShutdownView& view);

}  // namespace brindle
