#include "configured_state.h"

#include <cstdio>

#include "core/app_state.h"
#include "core/startup.h"
#include "platform/settings_store.h"

namespace brindle {

bool readConfiguredState(AppState& state, const QString& commandLine, const Locale& locale,
                         bool createDataFolder) {
    HeadlessStartupView startView;
    SettingsStore settings;
    StartupEnvironment env =
        processStartupEnvironment(commandLine, settings, locale, /*findsMediaPlayer=*/false);
    env.readsDefaultsFile = false;
    env.createsDataFolder = createDataFolder;
    const StartupResult started = runStartup(state, startView, env);
    for (const QString& text : std::as_const(startView.messages))
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    // A listing named on the command line that is not there, or a setting that could not be
    // read, is a failure for a script, though start-up goes on without it.
    return started.ok && started.problems.isEmpty() &&
           (commandLine.isEmpty() || started.commandLineFileFound);
}

}  // namespace brindle
