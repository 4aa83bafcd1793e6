#pragma once

#include <QString>

namespace brindle {

class Locale;
struct AppState;

// Fills state as the desktop program's start-up does, without a window, for the listing file
// commandLine names (empty for none); the start-up messages go to stderr. False when start-up
// reported an error; state then holds what was read.
bool readConfiguredState(AppState& state, const QString& commandLine, const Locale& locale);

}  // namespace brindle
