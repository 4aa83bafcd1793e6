/*
 * Saves the program's state when the main window closes and ends the program from a later timer
 * tick. The close handler collects the settings and the placement as key and text pairs, saves
 * them in one call, writes the two location tables and then sets QuitPending. The quit step tests
 * that flag on each call and holds back while RefreshBusy is set, so it does not close the main
 * window under a running refresh. A failed save is shown and added to the result, and the sequence
 * goes on.
 */
#include "core/shutdown.h"

#include <QFileInfo>

#include "core/setting_values.h"
#include "core/settings_table.h"
#include "indexing/location_list_file.h"
#include "platform/file_rules.h"

namespace brindle {

namespace {

class Close {
public:
    Close(AppState& state, ShutdownView& view, SettingsStore& settings, const Locale& locale)
        : s_(state), view_(view), settings_(settings), locale_(locale) {}

    ShutdownResult operator()() {
        result_.ran = true;
        saveSettings();
        writeTable(s_.LocalLocations, s_.localLocationsGuard, s_.LocationsFileName);
        writeTable(s_.OfflineLists, s_.offlineListsGuard, s_.OfflineLocationsFileName);
        if (s_.RefreshBusy) {
            s_.QuitDuringRefresh = true;
            view_.yieldToUi();
            view_.enableSndQTime(true);
        }
        view_.closeOtherWindows();
        s_.stopAll();
        // Set after the saving and the stop requests: runQuitStep answers ServeQueue while this is
        // false, so a tick that runs during the yield above does not start the quit early.
        s_.QuitPending = true;
        view_.enableSndQTime(true);
        return result_;
    }

private:
    void report(const QString& text) {
        result_.problems.append(text);
        view_.message(text);
    }

    void saveSettings() {
        QList<std::pair<QString, QString>> values;
        for (const SettingRow& row : settingRows()) {
            const QString value = row.get(s_, locale_);
            // A stored text that start-up could not read stays, unless the value was changed.
            const auto unread = s_.unreadSettings.constFind(QLatin1StringView(row.key));
            // The map holds the field's text as start-up left it, not the stored text. If a switch
            // stored as "maybe" took its default "1", a value of "1" is skipped here, while "0"
            // means a change and is saved.
            if (unread != s_.unreadSettings.cend() && *unread == value) continue;
            values.append({QLatin1StringView(row.key), value});
        }
        if (!view_.isMinimised()) {
            const QRectF placed = view_.placementTwips();
            for (const PlacementRow& row : placementRows())
                values.append({QLatin1StringView(row.key), twipsText(row.get(placed))});
        }
        if (!settings_.saveAll(s_.AppName, values))
            report(QStringLiteral("Unable to save the settings in %1.")
                       .arg(settings_.filePath(s_.AppName)));
    }

    void writeTable(const LocationTable& table, const TableGuard& guard, const QString& fileName) {
        if (!isUsableDataFolder(s_.LocalFolder)) {
            report(shutdown_text::kInvalidDataFolder.toString());
            return;
        }
        // The name is simply appended, so LocalFolder has to end with a separator.
        const QString path = s_.LocalFolder + fileName;
        // The guard protects only a file that exists. With no file at the path there is nothing to
        // lose, and the table is written even if its reading never finished.
        if (!guard.mayWrite() && QFileInfo::exists(path)) {
            report(QStringLiteral("The location list %1 could not be read completely at "
                                  "start-up, so it was left unchanged.")
                       .arg(path));
            return;
        }
        const LocationWriteResult written = writeLocationListFile(path, table);
        if (!written.ok) {
            report(QStringLiteral("Unable to save the location list %1: %2")
                       .arg(path, written.errorText));
        } else if (written.fieldsChanged > 0) {
            report(QStringLiteral("The location list %1 was saved with changes: a double quote, "
                                  "a line break or a character that the file cannot hold was "
                                  "replaced in %2 entries.")
                       .arg(path)
                       .arg(written.fieldsChanged));
        }
    }

    AppState& s_;
    ShutdownView& view_;
    SettingsStore& settings_;
    const Locale& locale_;
    ShutdownResult result_;
};

}  // namespace

ShutdownResult runCloseHandler(AppState& state, ShutdownView& view, SettingsStore& settings,
                               const Locale& locale) {
    if (state.Unloading) return {};
    // Set before anything can yield, so that a close nested in the refresh's yield does not
    // save and write a second time.
    state.Unloading = true;
    return Close(state, view, settings, locale)();
}

QuitTick runQuitStep(AppState& state, ShutdownView& view) {
    if (!state.QuitPending) return QuitTick::ServeQueue;
    if (state.RefreshBusy) return QuitTick::WaitForRefresh;
    // Called a second time because the event loop may have run since the close handler, and a
    // window may have been opened meanwhile.
    view.closeOtherWindows();
    view.enableSndQTime(false);
    view.closeMainWindow();
    return QuitTick::Quit;
}

}  // namespace brindle
