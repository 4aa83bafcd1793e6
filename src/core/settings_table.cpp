#include "core/settings_table.h"

#include <QStandardPaths>
#include <cstring>

#include "core/setting_values.h"
#include "platform/media_players.h"
#include "platform/settings_store.h"

namespace brindle {

namespace {

// A text field of AppState, read with its own value so far as default (what the defaults file
// or the command line put there).
template <QString AppState::*field>
SettingRow textRow(const char* key) {
    return {key, [](const AppState& s, const Locale&) { return s.*field; },
            [](AppState& s, const QString& text, const Locale&) {
                s.*field = text;
                return true;
            },
            [](const AppState& s, const SettingDefaults&, const Locale&) { return s.*field; }};
}

QString switchText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// A setting that is on or off (setting_values.h), read with a fixed default.
template <bool AppState::*field, bool defaultOn>
SettingRow switchRow(const char* key) {
    return {key, [](const AppState& s, const Locale&) { return switchText(s.*field); },
            [](AppState& s, const QString& text, const Locale&) {
                const std::optional<bool> on = parseSwitch(text);
                if (on) s.*field = *on;
                return on.has_value();
            },
            [](const AppState&, const SettingDefaults&, const Locale&) {
                return switchText(defaultOn);
            }};
}

const SettingRow kRows[] = {
    textRow<&AppState::LocalFolder>(settings_keys::kLocalFolder),
    textRow<&AppState::TextFile>(settings_keys::kTextFile),
    textRow<&AppState::ArchiveFile>(settings_keys::kArchiveFile),
    textRow<&AppState::WebServer>(settings_keys::kWebServer),
    {settings_keys::kJoinDate,
     [](const AppState& s, const Locale& locale) { return joinDateText(s.JoinDate, locale); },
     [](AppState& s, const QString& text, const Locale& locale) {
         const std::optional<DateTime> date = parseJoinDate(text, locale);
         if (date) s.JoinDate = *date;
         return date.has_value();
     },
     [](const AppState&, const SettingDefaults& d, const Locale& locale) {
         return joinDateText(d.now, locale);
     }},
    {settings_keys::kNickName, [](const AppState& s, const Locale&) { return s.NickName; },
     [](AppState& s, const QString& text, const Locale&) {
         s.NickName = text;
         return true;
     },
     [](const AppState&, const SettingDefaults&, const Locale&) { return QString(); }},
    {settings_keys::kEnqueueCommand,
     [](const AppState& s, const Locale&) { return s.EnqueueCommand; },
     [](AppState& s, const QString& text, const Locale&) {
         s.EnqueueCommand = text;
         return true;
     },
     [](const AppState&, const SettingDefaults& d, const Locale&) {
         return d.defaultEnqueueCommand;
     }},
    // Whether the window shares its lists with peers: off until the user turns it on.
    switchRow<&AppState::SharingLists, false>(settings_keys::kShareLists),
    // Whether lists received from peers are kept: off until the user turns it on.
    switchRow<&AppState::KeepingReceived, false>(settings_keys::kKeepReceivedLists),
    // Whether the window searches as the user types: on until the user turns it off.
    switchRow<&AppState::SearchAsYouType, true>(settings_keys::kSearchAsYouType),
    // Whether a search ignores accents: off, so that a search is the exact comparison until
    // the user asks for more.
    switchRow<&AppState::IgnoreAccents, false>(settings_keys::kIgnoreAccents),
};

const PlacementRow kPlacement[] = {
    {settings_keys::kTop, [](const QRectF& r) { return r.y(); },
     [](QRectF& r, double v) { r.moveTop(v); }},
    {settings_keys::kLeft, [](const QRectF& r) { return r.x(); },
     [](QRectF& r, double v) { r.moveLeft(v); }},
    {settings_keys::kWidth, [](const QRectF& r) { return r.width(); },
     [](QRectF& r, double v) { r.setWidth(v); }},
    {settings_keys::kHeight, [](const QRectF& r) { return r.height(); },
     [](QRectF& r, double v) { r.setHeight(v); }},
};

}  // namespace

std::span<const SettingRow> settingRows() { return kRows; }

const SettingRow* settingRow(const char* key) {
    for (const SettingRow& row : kRows)
        if (std::strcmp(row.key, key) == 0) return &row;
    return nullptr;
}

std::span<const PlacementRow> placementRows() { return kPlacement; }

QString defaultEnqueueCommand() {
    for (const MediaPlayer& player : kKnownMediaPlayers) {
        if (!QStandardPaths::findExecutable(player.program.toString()).isEmpty())
            return player.program.toString() + u' ' + player.enqueueOptions.toString();
    }
    return {};
}

}  // namespace brindle
