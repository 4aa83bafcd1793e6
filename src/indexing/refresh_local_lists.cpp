#include "indexing/refresh_local_lists.h"

#include <QFileInfo>

#include "indexing/index_folder.h"
#include "listing/listing_format.h"
#include "listing/listing_paths.h"
#include "platform/atomic_file.h"
#include "platform/caption_sink.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/exception_edge.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"

namespace brindle {

namespace {

class NotBusyAtEnd {
public:
    explicit NotBusyAtEnd(bool& busy) : busy_(busy) {}
    ~NotBusyAtEnd() { busy_ = false; }
    NotBusyAtEnd(const NotBusyAtEnd&) = delete;
    NotBusyAtEnd& operator=(const NotBusyAtEnd&) = delete;

private:
    bool& busy_;
};

// A location's new listing, which keeps the error of the write that failed.
class ListingFile final : public AtomicFile {
public:
    using AtomicFile::AtomicFile;
    FsError flush() override {
        const FsError error = AtomicFile::flush();
        if (error) writeError = error;
        return error;
    }
    FsError writeError;
};

class Refresh {
public:
    explicit Refresh(RefreshContext& ctx) : ctx_(ctx), file_(ctx.writeCalls) {}

    RefreshTotals totals() const { return totals_; }

    void run() {
        const QString saved = ctx_.view.caption();
        ctx_.refreshBusy = true;
        // However the run ends, an exception included, a quit must not wait for it.
        const NotBusyAtEnd notBusyAtEnd{ctx_.refreshBusy};
        const int count = ctx_.locations.count();
        totals_.locations = count;
        bool quit = false;
        // The table may change while the walks yield: each row is copied when its turn comes,
        // and a row no longer there ends the run.
        for (int i = 0; i < count && i < ctx_.locations.count(); ++i) {
            const Location location = ctx_.locations.rows[i];
            ctx_.view.setCaption(saved + refresh_text::kUpdating + QString::number(i + 1) +
                                 refresh_text::kOf + QString::number(ctx_.locations.count()));
            const QString listing = localListingPath(ctx_.localFolder, location.description);
            QString folder = location.path;
            // A listing that cannot be created (a name the file system refuses, a data folder
            // gone) costs that location only: the others are still refreshed.
            if (const FsError error = step([&] { return file_.open(listing); })) {
                keep(location, folder, listing, WalkEnd::Unwritten,
                     refresh_text::kError + error.description());
                continue;
            }
            file_.writeError = {};
            // Listings are written in UTF-8, so that every name of the disk is listed as it is.
            const CodePage& page = CodePage::utf8();
            listing::appendFileStart(file_.pending(), page);
            IndexContext index{ctx_.fs,   ctx_.dialogs,  ctx_.view, ctx_.view.status(),
                               ctx_.stop, ctx_.problems, page,      ctx_.locale};
            index.threads = ctx_.walkThreads;
            WalkEnd end = WalkEnd::Unread;
            QString failure;
            catchAtEdge([&] { end = IndexFolder(index, folder, file_, location.description); },
                        [&](const QString& why) { failure = why; });
            if (end == WalkEnd::Unwritten)
                failure = refresh_text::kUnwritten + listing + QStringLiteral(": ") +
                          file_.writeError.description();
            if (ctx_.quitDuringRefresh) {
                ctx_.quitDuringRefresh = false;
                file_.discard();
                quit = true;
                break;
            }
            if (end != WalkEnd::Whole || !failure.isEmpty()) {
                file_.discard();
                keep(location, folder, listing, end, failure);
                if (end == WalkEnd::Stopped) break;
                continue;
            }
            // A replacement that failed has removed its temporary file and left the old listing
            // whole: there is nothing to try again.
            if (const FsError error = file_.commit()) {
                keep(location, folder, listing, WalkEnd::Unwritten,
                     refresh_text::kError + error.description());
                continue;
            }
            ++totals_.listed;
            totals_.files += index.filesListed;
            if (ctx_.listingReplaced) ctx_.listingReplaced(location, listing);
        }
        ctx_.view.setCaption(saved);
        ctx_.refreshBusy = false;
        ctx_.view.setDefaultPointer();
        ctx_.view.status().setCaption(ctx_.versionText);
        // After a quit the user has gone: a results window would keep the program running
        // until somebody closed it.
        if (!quit && !ctx_.problems.isEmpty()) ctx_.view.showResults(ctx_.problems);
        ctx_.problems.clear();
    }

private:
    // Says that location's listing was not replaced, and why.
    void keep(const Location& location, QString folder, const QString& listing, WalkEnd end,
              const QString& failure) {
        if (!folder.endsWith(u'/')) folder += u'/';
        QString line = location.description + QStringLiteral(" (") + folder + u')';
        if (end == WalkEnd::Missing)
            line += refresh_text::kNotFound;
        else
            line += refresh_text::kNotRefreshed;
        if (!failure.isEmpty()) line += QStringLiteral(" (") + failure + u')';
        const QFileInfo old(listing);
        if (old.isFile())
            line += refresh_text::kKept +
                    ctx_.locale.generalDate(DateTime::fromQDateTime(old.lastModified())) +
                    refresh_text::kKeptEnd;
        ctx_.problems += line + QStringLiteral("\r\n");
    }

    // Runs one of the refresh's own steps until it succeeds or has failed kRefreshErrorLimit
    // times for this location, the user interface served between attempts; gives the last error.
    template <typename Step>
    FsError step(Step&& attempt) {
        for (int errors = 1;; ++errors) {
            const FsError error = attempt();
            if (!error || errors >= kRefreshErrorLimit) return error;
            ctx_.view.yieldToUi();
        }
    }

    RefreshContext& ctx_;
    ListingFile file_;
    RefreshTotals totals_;
};

}  // namespace

RefreshTotals RefreshLocalLists(RefreshContext& ctx) {
    Refresh refresh(ctx);
    refresh.run();
    return refresh.totals();
}

}  // namespace brindle
