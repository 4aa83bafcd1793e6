#include "configured_state.h"

#include <cstdio>

#include "core/app_state.h"
#include "core/startup.h"
#include "platform/settings_store.h"

namespace brindle {

bool readConfiguredState(AppState& state, const QString& commandLine, const Locale& locale) {
    HeadlessStartupView startView;
    SettingsStore settings;
    const StartupResult started =
        runStartup(state, startView, processStartupEnvironment(commandLine, settings, locale));
    for (const QString& text : std::as_const(startView.messages))
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return started.ok;
}

}  // namespace brindle
