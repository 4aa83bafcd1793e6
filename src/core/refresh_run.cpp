#include "core/refresh_run.h"

#include "core/startup.h"
#include "indexing/index_folder.h"
#include "peer/list_archive.h"

namespace brindle {

RefreshTotals RefreshLocalLists(AppState& state, RefreshView& view, Dialogs& dialogs,
                                const CodePage& codePage, const Locale& locale, FileSystem& fs) {
    RefreshContext ctx{state.LocalLocations,
                       state.LocalFolder,
                       state.RefreshBusy,
                       state.QuitDuringRefresh,
                       state.RefreshStop,
                       state.IndexProblems,
                       versionText(),
                       view,
                       dialogs,
                       fs,
                       codePage,
                       locale};
    // Every processor but one, which stays with the window and the rest of the desktop.
    ctx.walkThreads = defaultWalkThreads(1);
    // Only a quit stops a refresh; after a close the request is the quit's own.
    if (!state.Unloading) state.RefreshStop = false;
    // While peers are served, each fresh listing is also packed into the archive they are sent.
    if (state.SharingLists)
        ctx.listingReplaced = [&state](const Location& location, const QString& listing) {
            const QString archive = listArchivePath(state.LocalFolder, location.description);
            const QString why = packListing(listing, archive);
            if (!why.isEmpty())
                state.IndexProblems += QStringLiteral("Could not write ") + archive +
                                       QStringLiteral(": ") + why + QStringLiteral("\r\n");
        };
    return RefreshLocalLists(ctx);
}

}  // namespace brindle
