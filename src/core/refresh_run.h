#pragma once

#include "core/app_state.h"
#include "indexing/refresh_local_lists.h"
#include "platform/file_system.h"

namespace brindle {

class CodePage;
class Locale;

// The listing refresh over the shared state: LocalLocations into LocalFolder, with
// RefreshBusy, QuitDuringRefresh, RefreshStop and IndexProblems, and the version text put back
// into lblVer at the end. A RefreshStop left pending from before is cleared first, unless the
// main window has closed. Returns what it listed.
RefreshTotals RefreshLocalLists(AppState& state, RefreshView& view, Dialogs& dialogs,
                                const CodePage& codePage, const Locale& locale,
                                FileSystem& fs = FileSystem::posix());

}  // namespace brindle
