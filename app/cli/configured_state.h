#pragma once

#include <QString>

namespace brindle {

class Locale;
struct AppState;

// Fills state as the desktop program's start-up does, without a window, for the listing file
// commandLine names (empty for none), except that "defaults.txt" is not read: it seeds the
// desktop program's first run, and a file of that name in a script's folder must not change
// what a command does. The default data folder is created only when createDataFolder. The
// start-up messages go to stderr. False when start-up reported an error (a setting that could
// not be read among them) or the command line named a file that is not there; state then holds
// what was read.
bool readConfiguredState(AppState& state, const QString& commandLine, const Locale& locale,
                         bool createDataFolder = true);

}  // namespace brindle
