#include "find_command.h"

#include <cstdio>
#include <string>

#include "core/app_state.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/search_run.h"

namespace brindle {

namespace {

const char kFindUsage[] =
    "Usage: brindle-cli find [--match TEXT] QUERY LISTING_FILE...\n"
    "\n"
    "Searches the listing files, in the order given, for the words of QUERY (one argument:\n"
    "quote it for several words). A file line is a hit when the share of the query's words\n"
    "found in its folder and name, as a percentage rounded half to even, is greater than the\n"
    "desired match.\n"
    "\n"
    "Options:\n"
    "  --match TEXT   desired match percentage, read like the window's box: the number the\n"
    "                 text begins with, rounded, kept within 1 to 100 (default 70)\n"
    "  --help         show this text\n"
    "\n"
    "Output: one line per hit on stdout, in the order found, with the columns Match, Volume,\n"
    "Folder, Name, Size and Date separated by TAB, in UTF-8. Then on stderr the lines\n"
    "'Files Searched: N' and 'Items Found: M'. A missing listing file is reported on stderr\n"
    "and the search goes on. Exit status: 0 when the search ran, 2 for a usage error.\n";

// Writes hit rows to stdout through one large buffer, so that printing a million rows stays
// cheap next to the search.
class StdoutHitSink : public HitSink {
public:
    StdoutHitSink(const CodePage& cp, const Locale& locale) : cp_(cp), locale_(locale) {
        out_.reserve(kFlushAt + 4096);
    }
    ~StdoutHitSink() override { write(); }

    void directory(std::string_view volume, std::string_view folder, QRgb) override {
        prefix_.clear();
        prefix_ += '\t';
        cp_.appendUtf8(prefix_, volume);
        prefix_ += '\t';
        cp_.appendUtf8(prefix_, folder);
        prefix_ += '\t';
    }

    void hit(const Hit& hit) override {
        Locale::appendThreeDigits(out_, hit.score);
        out_ += '%';
        out_ += prefix_;
        cp_.appendUtf8(out_, hit.name);
        out_ += '\t';
        locale_.appendTwoDecimals(out_, double(hit.size) / 1024.0 / 1024.0);
        out_ += "mb\t";
        locale_.appendMonthDate(out_, hit.date);
        out_ += '\n';
        if (out_.size() >= kFlushAt) write();
    }

    void write() {
        if (!out_.empty()) std::fwrite(out_.data(), 1, out_.size(), stdout);
        out_.clear();
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    const CodePage& cp_;
    const Locale& locale_;
    std::string prefix_;
    std::string out_;
};

class TerminalView : public SearchRunView {
public:
    TerminalView(QString query, QString match, StdoutHitSink& sink)
        : query_(std::move(query)), match_(std::move(match)), sink_(sink) {}

    QString findCaption() const override { return caption_; }
    void setFindCaption(const QString& caption) override { caption_ = caption; }
    QString searchText() const override { return query_; }
    QString desMatchText() const override { return match_; }
    void setDesMatchText(const QString& text) override { match_ = text; }
    void clearHits() override {}
    HitSink& hitSink() override { return sink_; }
    void message(const QString& text) override {
        sink_.write();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    void showFound(std::int64_t) override {}
    void showSearched(std::int64_t n) override { searched_ = n; }
    void yieldToUi() override {}

    std::int64_t searched() const { return searched_; }

private:
    QString caption_ = SearchRunTexts::find();
    QString query_, match_;
    StdoutHitSink& sink_;
    std::int64_t searched_ = 0;
};

int usageError(const char* why) {
    std::fprintf(stderr, "brindle-cli find: %s\n\n%s", why, kFindUsage);
    return 2;
}

}  // namespace

int runFindCommand(const QStringList& args) {
    QString match = QStringLiteral("70");
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kFindUsage, stdout);
            return 0;
        }
        if (a == QLatin1String("--match")) {
            if (++i >= args.size()) return usageError("--match needs a value");
            match = args[i];
        } else if (a.startsWith(QLatin1String("--match="))) {
            match = a.mid(8);
        } else if (a == QLatin1String("--")) {
            positional += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usageError("unknown option");
        } else {
            positional += a;
        }
    }
    if (positional.isEmpty()) return usageError("a query is needed");
    if (positional.size() < 2) return usageError("at least one listing file is needed");

    const CodePage& cp = CodePage::defaultPage();
    const Locale locale = Locale::fromEnvironment();
    AppState state;
    for (int i = 1; i < positional.size(); ++i) state.OfflineLists.rows.append({positional[i], positional[i]});

    StdoutHitSink sink(cp, locale);
    TerminalView view(positional[0], match, sink);
    runSearch(state, view, cp, locale);
    sink.write();
    std::fflush(stdout);
    std::fprintf(stderr, "Files Searched: %lld\nItems Found: %lld\n", static_cast<long long>(view.searched()),
                 static_cast<long long>(state.ItemsFound));
    return 0;
}

}  // namespace brindle
