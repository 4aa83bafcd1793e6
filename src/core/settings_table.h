#pragma once

#include <QRectF>
#include <QString>
#include <span>

#include "core/app_state.h"
#include "platform/locale_format.h"

namespace brindle {

// Every setting of the [Settings] section in one place: its key, the default that start-up
// reads it with and the AppState field it fills. Start-up reads the rows in this order after
// the window placement, shutdown writes them in this order before it, the options dialog shows
// and takes over the values through them, brindle-cli gets them through start-up.

// What a default may depend on: the values start-up has before it reads the settings.
struct SettingDefaults {
    DateTime now;                   // JoinDate of a first run
    QString defaultEnqueueCommand;  // the first known media player found on PATH
};

// The default EnqueueCommand: the first known media player found on PATH with its enqueue
// option; empty when none is installed.
QString defaultEnqueueCommand();

struct SettingRow {
    const char* key;
    // The field as text, and the text stored into the field; false when the text cannot be
    // read (a date that is no date), and the field is then left alone.
    QString (*get)(const AppState&, const Locale&);
    bool (*set)(AppState&, const QString&, const Locale&);
    // The default read with: the field's value so far, or one of SettingDefaults.
    QString (*defaultText)(const AppState&, const SettingDefaults&, const Locale&);
};

// The value settings, in their order of reading and saving.
std::span<const SettingRow> settingRows();
// The row of a key; null for none.
const SettingRow* settingRow(const char* key);

// The window placement, in twips: read before the value settings, each with the window's
// current value as default, and saved after them unless the window is minimised.
struct PlacementRow {
    const char* key;
    double (*get)(const QRectF&);
    void (*set)(QRectF&, double);
};
std::span<const PlacementRow> placementRows();

}  // namespace brindle
