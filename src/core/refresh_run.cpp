#include "core/refresh_run.h"

#include "core/startup.h"

namespace brindle {

void RefreshLocalLists(AppState& state, RefreshView& view, Dialogs& dialogs,
                       const CodePage& codePage, const Locale& locale, FileSystem& fs) {
    RefreshContext ctx{state.LocalLocations,
                       state.LocalFolder,
                       state.RefreshBusy,
                       state.QuitDuringRefresh,
                       state.StopFlag,
                       state.IndexProblems,
                       versionText(),
                       view,
                       dialogs,
                       fs,
                       codePage,
                       locale};
    RefreshLocalLists(ctx);
}

}  // namespace brindle
