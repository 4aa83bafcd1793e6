#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

#include "indexing/location.h"
#include "platform/atomic_file.h"
#include "platform/dialogs.h"

namespace brindle {

class CaptionSink;
class CodePage;
class FileSystem;
class Locale;

namespace refresh_text {
inline constexpr QLatin1StringView kUpdating{" Updating online file lists... "};
inline constexpr QLatin1StringView kOf{" of "};
inline constexpr QLatin1StringView kError{"Error Refreshing Local Lists:"};
// A location whose listing was kept: its description, its folder in brackets, then kNotFound or
// kNotRefreshed (with the reason in brackets), then kKept, the listing's date and kKeptEnd.
inline constexpr QLatin1StringView kNotFound{" not found"};
inline constexpr QLatin1StringView kNotRefreshed{" was not refreshed"};
inline constexpr QLatin1StringView kKept{", its listing of "};
inline constexpr QLatin1StringView kKeptEnd{" was kept"};
// Why a walk stopped when its listing could not be written: kUnwritten, the listing file's path,
// ": " and the reason.
inline constexpr QLatin1StringView kUnwritten{"cannot write the listing file "};
}  // namespace refresh_text

// The main window as the refresh sees it.
class RefreshView : public EventYield {
public:
    virtual QString caption() const = 0;  // the window's own caption
    virtual void setCaption(const QString& text) = 0;
    virtual CaptionSink& status() = 0;  // lblVer
    virtual void setDefaultPointer() = 0;
    // ResWin with the problems in ProbList, shown modally: returns once the user closed it.
    virtual void showResults(const QString& problems) = 0;
};

// What a refresh listed: the locations whose listing it replaced, of how many, and the files in
// those listings.
struct RefreshTotals {
    int listed = 0;
    int locations = 0;
    std::int64_t files = 0;
};

// What the refresh reads and writes of the shared state, and what it works with.
struct RefreshContext {
    const LocationTable& locations;  // LocalLocations
    const QString& localFolder;      // ends with "/"
    bool& refreshBusy;
    bool& quitDuringRefresh;
    std::atomic<bool>& stop;  // the refresh's stop request, for the walks
    QString& problems;        // IndexProblems
    QString versionText;      // lblVer gets it back at the end
    RefreshView& view;
    Dialogs& dialogs;
    FileSystem& fs;
    const CodePage& codePage;
    const Locale& locale;
    // Called with each location whose listing file the refresh has just replaced.
    std::function<void(const Location&, const QString& listingPath)> listingReplaced = {};
    // The calls that write the listings (tests fail them).
    WriteCalls& writeCalls = WriteCalls::system();
    // Threads that read each location's folders (IndexContext::threads); fs must then be safe
    // to call from several.
    int walkThreads = 1;
};

// How often creating a location's listing is tried, a turn of the event loop between tries,
// before that location is given up (its old listing kept) and the refresh goes on.
inline constexpr int kRefreshErrorLimit = 100;

// Rebuilds the listing file of every local location: walks its folder into a temporary file
// beside the listing (AtomicFile) and, once the walk has returned whole, puts it in place of
// the listing file in one step, so that the old listing stays whole until the new one is
// complete. A walk that is not whole never replaces a listing: when the folder is missing (an
// unplugged disk), could not be read, was abandoned, or the walk was stopped or failed, what it
// wrote is dropped and the problems say that the old listing, with its date, was kept. A
// listing that cannot be written (a full disk) stops its walk and is named once, with the
// reason, in that line. A stop
// ends the run there. A quit during the refresh (quitDuringRefresh) ends it after the current
// walk, drops what that walk wrote and shows no problems. A replacement that fails ends the run
// with its reason. The problems of all walks are shown at the end, then emptied.
RefreshTotals RefreshLocalLists(RefreshContext& ctx);

}  // namespace brindle
