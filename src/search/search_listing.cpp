#include "search/search_listing.h"

#include <algorithm>
#include <optional>

#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "platform/utf8_text.h"
#include "search/block_masks.h"
#include "search/line_scanner.h"
#include "search/region_scanner.h"
#include "search/word_automaton.h"

namespace brindle {

SearchQuery SearchQuery::of(QStringView text, const CodePage& codePage, bool ignoreAccents) {
    if (ignoreAccents) {
        return {codePage.accentBlind().lowerCaseQuery(text),
                CodePage::utf8().accentBlind().lowerCaseQuery(text), true};
    }
    return {codePage.lowerCaseQuery(text), CodePage::utf8().lowerCaseQuery(text)};
}

std::string_view SearchQuery::in(const CodePage& page) const {
    return page.isUtf8() ? std::string_view(utf8) : std::string_view(codePage);
}

std::vector<std::string> cutQueryWords(std::string_view q) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= q.size(); ++i) {
        if (i == q.size() || q[i] == ' ') {
            std::string_view piece = q.substr(start, i - start);
            while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
            words.emplace_back(piece);
            start = i;
        }
    }
    return words;
}

int matchScore(int found, int words) {
    if (found <= 0 || words <= 0) return 0;
    int x = found * 100;
    int q = x / words, r = x % words;
    if (2 * r > words || (2 * r == words && (q & 1))) ++q;
    return q;
}

namespace {

constexpr std::int64_t kPollInterval = 2000;

// The query words with what the per-line test needs, and which of them the current directory
// already holds. A few words are tested one by one, each at the speed of a byte search; more
// are found all in one pass of an automaton.
class Matcher {
public:
    // As many words as the mask pass tests at once; a query of more is searched line by line.
    static constexpr std::size_t kFewWords = 8;

    Matcher(std::string_view query, int desiredMatch, const CodePage& cp)
        : utf8_(cp.isUtf8()), folds_(cp.ignoresAccents()) {
        for (std::string& w : cutQueryWords(query)) words_.emplace_back(std::move(w), cp);
        for (const ScannerWord& w : words_) asciiWords_ = asciiWords_ && !utf8::hasNonAscii(w.text);
        const int n = int(words_.size());
        needed_ = n + 1;
        for (int k = 1; k <= n; ++k) {
            if (matchScore(k, n) > desiredMatch) {
                needed_ = k;
                break;
            }
        }
        if (words_.size() > kFewWords) {
            std::vector<std::string> texts;
            for (const ScannerWord& w : words_) {
                if (w.text.empty())
                    ++emptyWords_;  // found in every text
                else
                    texts.push_back(w.text);
            }
            automaton_.emplace(texts, cp);
            dirSeen_.assign(automaton_->distinctWords(), 0);
            lineSeen_.assign(automaton_->distinctWords(), 0);
        }
        setDirectory({});
    }

    bool anyHitPossible() const { return needed_ <= int(words_.size()); }
    // Every file line of the current directory is a hit, whatever its name.
    bool everyLineHits() const { return dirCount_ >= needed_; }
    const std::vector<ScannerWord>& words() const { return words_; }

    void setDirectory(std::string_view directory) {
        if (utf8_ && mustLowerCase(directory)) {
            dirFolded_.clear();
            appendLowerCase(dirFolded_, directory);
            directory = dirFolded_;
        }
        dirCount_ = 0;
        if (automaton_) {
            renew(dirStamp_, dirSeen_);
            dirCount_ = emptyWords_;
            automaton_->scan(directory, [&](std::uint32_t w) {
                if (dirSeen_[w] == dirStamp_) return;
                dirSeen_[w] = dirStamp_;
                dirCount_ += automaton_->weight(w);
            });
            return;
        }
        // A padded copy, since the word test reads a little past the text's end.
        padded_.assign(directory.begin(), directory.end());
        padded_.resize(directory.size() + line_scanner::kPadding, ' ');
        const std::string_view text(padded_.data(), directory.size());
        outside_.clear();
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (words_[i].occursIn(text))
                ++dirCount_;
            else
                outside_.push_back(int(i));
        }
    }

    // The score of a file line whose name part is name, or -1 when it is not a hit. field is
    // the name part before its trailing spaces are cut, which the word tests read faster; the
    // automaton has no use for the spaces (words hold none).
    // In UTF-8, nonAscii says that field holds more than ASCII: it is lower-cased first (the
    // word tests lower ASCII only).
    int score(std::string_view field, std::string_view name, bool nonAscii) {
        if (nonAscii && mustLowerCase(field)) {
            folded_.clear();
            appendLowerCase(folded_, field);
            std::size_t n = folded_.size();
            while (n > 0 && folded_[n - 1] == ' ') --n;
            folded_.resize(folded_.size() + line_scanner::kPadding, ' ');
            field = std::string_view(folded_.data(), folded_.size() - line_scanner::kPadding);
            name = field.substr(0, n);
        }
        const int want = needed_ - dirCount_;
        int found = 0;
        if (automaton_) {
            if (want > automaton_->mostFoundIn(name.size())) return -1;
            renew(lineStamp_, lineSeen_);
            automaton_->scan(name, [&](std::uint32_t w) {
                if (dirSeen_[w] == dirStamp_ || lineSeen_[w] == lineStamp_) return;
                lineSeen_[w] = lineStamp_;
                found += automaton_->weight(w);
            });
        } else {
            int left = int(outside_.size());
            for (int i : outside_) {
                --left;
                if (words_[i].occursIn(field))
                    ++found;
                else if (found + left < want)
                    return -1;
            }
        }
        if (found < want) return -1;
        return matchScore(dirCount_ + found, int(words_.size()));
    }

private:
    // Whether a UTF-8 text must be lower-cased before the word tests, which lower ASCII only.
    // Words of ASCII alone are found in the text as it is, unless it holds one of the two
    // characters outside ASCII whose lower case is ASCII (İ, K KELVIN SIGN): no other byte of
    // it can be part of their occurrence, lower-cased or not.
    // With accents ignored, any character outside ASCII may fold to ASCII (é to e).
    bool mustLowerCase(std::string_view text) const {
        if (!utf8::hasNonAscii(text)) return false;
        if (!asciiWords_ || folds_) return true;
        return text.find("\xC4\xB0") != std::string_view::npos ||
               text.find("\xE2\x84\xAA") != std::string_view::npos;
    }

    void appendLowerCase(std::string& out, std::string_view text) const {
        if (folds_)
            utf8::appendFoldedLowerCase(out, text);
        else
            utf8::appendLowerCase(out, text);
    }

    // A new stamp for the next text, the marks of every earlier one thereby cleared.
    static void renew(std::uint32_t& stamp, std::vector<std::uint32_t>& seen) {
        if (++stamp != 0) return;
        std::fill(seen.begin(), seen.end(), 0);
        stamp = 1;
    }

    const bool utf8_;
    const bool folds_;        // accents ignored
    bool asciiWords_ = true;  // no word holds a byte outside ASCII
    std::vector<ScannerWord> words_;
    std::vector<int> outside_;  // words the directory does not hold, in query order
    std::vector<char> padded_;
    std::string dirFolded_, folded_;  // UTF-8 texts lower-cased
    int dirCount_ = 0;
    int needed_ = 0;  // the fewest words that make a score above the desired match

    // Many words: the distinct words that the directory and the line hold are those marked
    // with the current stamp.
    std::optional<WordAutomaton> automaton_;
    int emptyWords_ = 0;
    std::vector<std::uint32_t> dirSeen_, lineSeen_;
    std::uint32_t dirStamp_ = 0, lineStamp_ = 0;
};

// One call of SearchListing: the per-file state and the two ways of walking a region.
class ListingSearch {
public:
    ListingSearch(SearchContext& ctx, std::string_view query, int desiredMatch,
                  std::int64_t& filesSearched, HitSource source)
        : ctx_(ctx),
          utf8_(ctx.codePage.isUtf8()),
          matcher_(query, desiredMatch, ctx.codePage),
          hitsPossible_(matcher_.anyHitPossible()),
          group_(listing::groupSeparatorByte(ctx.locale, ctx.codePage)),
          filesSearched_(filesSearched),
          source_(source),
          wantsDates_(ctx.hits.wantsDates()) {
        std::size_t longest = 0;
        for (const ScannerWord& w : matcher_.words()) longest = std::max(longest, w.text.size());
        // Many words flag nearly every byte: the masks would only cost.
        if (matcher_.words().size() > Matcher::kFewWords) filtersUsable_ = false;
        if (utf8_) {
            if (filtersUsable_) addUtf8Filters();
        } else {
            addFilters();
        }
        padding_ = kMaskReadAhead + longest + line_scanner::kPadding;
    }

    std::size_t padding() const { return padding_; }
    bool canUseMasks() const { return filtersUsable_; }
    bool skipFileLines(std::int64_t k) { return countFileLines(k); }

    // Goes on as after a part of the file that ended with this volume and directory in force.
    void resume(std::string_view volume, std::string_view directory) {
        volume_.assign(volume);
        volumeLine_.clear();
        directory_.assign(directory);
        matcher_.setDirectory(directory_);
        announced_ = false;
    }
    const std::string& volume() const { return volume_; }
    const std::string& directory() const { return directory_; }

    // Both return false when a stop request ended the file.
    bool scanPlain(std::string_view region) {
        const char* p = region.data();
        const char* end = p + region.size();
        while (p < end) {
            const std::size_t len = line_scanner::findTerminator(p, end);
            if (!line(listing::keptPart(std::string_view(p, len)))) return false;
            p += len;
            if (p < end) p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        }
        return true;
    }

    bool scanMasked(std::string_view region) {
        const std::size_t n = region.size();
        const char* p = region.data();
        masks_.build(p, n, hitsPossible_ ? filters_ : noFilters_);
        region_ = p;
        nextVolume_ = nextDirectory_ = 0;
        bool going = true;
        std::size_t i = 0;  // the start of the next line
        while (i < n) {
            if (hitsPossible_ && matcher_.everyLineHits()) {
                // Each line of this directory is a hit: take them one by one.
                const std::size_t e = BlockMasks::nextSet(masks_.ends, i, n);
                if (!(going = maskedLine(i, e, BlockMasks::nextSet(masks_.events, i, e)))) break;
                i = e + 1;
                continue;
            }
            std::size_t ev = BlockMasks::nextSet(masks_.events, i, n);
            // Skip the bytes that the filter flagged where no word begins.
            while (ev < n && !BlockMasks::mayBeginMarker(p + ev) && !anyWordAt(p + ev))
                ev = BlockMasks::nextSet(masks_.events, ev + 1, n);
            std::size_t start = n;
            if (ev < n) {
                const std::size_t before = BlockMasks::previousSet(masks_.ends, i, ev);
                start = before == std::string_view::npos ? i : before + 1;
            }
            // The lines before the flagged one are file, empty, subfolder, volume or directory
            // lines, none of them a hit: a directory whose line holds no word leaves every file
            // line to its own words.
            const std::size_t plain = BlockMasks::count(masks_.files, i, start);
            if (!(going = countFileLines(std::int64_t(plain)))) break;
            if (ev >= n) break;
            // No line end and no event that may be a marker lies between start and ev.
            const std::size_t e = BlockMasks::nextSet(masks_.ends, ev, n);
            if (!(going = maskedLine(start, e, ev))) break;
            i = e + 1;
        }
        // The next region must know the volume and directory that this one ends with.
        if (going) {
            readVolumeBefore(n);
            readDirectoryBefore(n);
        }
        region_ = nullptr;
        return going;
    }

    void finish() {
        ctx_.hits.flush();
        ctx_.progress.showFound(ctx_.itemsFound);
        ctx_.progress.showSearched(filesSearched_);
    }

private:
    void addFilters() {
        if (!filtersUsable_) return;
        const CodePage& cp = ctx_.codePage;
        std::vector<WordFilter> each;  // one filter a word, of all the bytes of its ends
        for (const ScannerWord& w : matcher_.words()) {
            if (w.text.empty()) continue;
            const std::string_view a =
                cp.bytesLoweringTo(static_cast<unsigned char>(w.text.front()));
            const std::string_view b =
                cp.bytesLoweringTo(static_cast<unsigned char>(w.text.back()));
            if (a.empty() || b.empty()) continue;  // the word can never occur
            const std::vector<EndPair> firsts = endPairs(a), lasts = endPairs(b);
            for (std::size_t i = 0; i < firsts.size(); ++i) {
                for (std::size_t k = 0; k < lasts.size(); ++k) {
                    // A word of one byte has one end, the same byte in both pairs.
                    if (w.text.size() == 1 && i != k) continue;
                    const EndPair &f = firsts[i], &l = lasts[k];
                    filters_.push_back({{f[0], f[1]}, {l[0], l[1]}, w.text.size()});
                }
            }
            const EndPair f = cover(a), l = cover(b);
            each.push_back({{f[0], f[1]}, {l[0], l[1]}, w.text.size()});
        }
        // Each filter costs a test of every byte: past a few, one wider filter a word is
        // cheaper than several narrow ones.
        if (filters_.size() > Matcher::kFewWords) filters_ = std::move(each);
    }

    // Two bytes of a WordFilter end: the bytes that lower to a character, where they are two
    // at most, or else the first of them and the first with every bit in which any of them
    // differs, which lets a few other bytes through as well.
    using EndPair = std::array<unsigned char, 2>;
    static EndPair cover(std::string_view bytes) {
        const auto first = static_cast<unsigned char>(bytes.front());
        if (bytes.size() <= 2) return {first, static_cast<unsigned char>(bytes.back())};
        unsigned char bits = 0;
        for (const char c : bytes) bits |= static_cast<unsigned char>(c) ^ first;
        return {first, static_cast<unsigned char>(first ^ bits)};
    }
    // With accents ignored a letter has many bytes (e, E, é, É, è, È, ...): those below 0x80
    // and those above each make a pair, since one pair of all of them would let through half
    // of the letters as well.
    static std::vector<EndPair> endPairs(std::string_view bytes) {
        if (bytes.size() <= 2) return {cover(bytes)};
        const std::size_t high =
            std::size_t(std::find_if(bytes.begin(), bytes.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
                        bytes.begin());  // the bytes are in ascending order
        std::vector<EndPair> pairs;
        if (high > 0) pairs.push_back(cover(bytes.substr(0, high)));
        if (high < bytes.size()) pairs.push_back(cover(bytes.substr(high)));
        return pairs;
    }

    // In UTF-8 a word's first and last characters may be written in any case whose form has as
    // many bytes: their first and last bytes are the filter's. Where a character of the word is
    // the lower case of one of another length (K KELVIN SIGN for k, İ for i), an occurrence
    // that holds it is longer or shorter than the word: that character is flagged on its own,
    // by its first two bytes, and the line is looked at (anyWordAt lets every byte outside
    // ASCII through).
    void addUtf8Filters() {
        std::vector<char32_t> others;  // of another length than their lower case
        for (const ScannerWord& w : matcher_.words()) {
            const std::string_view t = w.text;
            if (t.empty()) continue;
            if (t.find(char(CodePage::utf8().unmatchable())) != std::string_view::npos)
                continue;  // the word can never occur
            std::vector<char32_t> chars;
            for (const char* p = t.data(); p != t.data() + t.size();) {
                const utf8::Decoded d = utf8::decode(p, t.data() + t.size());
                chars.push_back(d.ch);
                p += d.size;
            }
            // Any ill-formed byte reads as U+FFFD: no byte test can find them all.
            if (std::find(chars.begin(), chars.end(), utf8::kReplacement) != chars.end()) {
                filtersUsable_ = false;
                return;
            }
            for (const char32_t c : chars)
                for (const char32_t v : utf8::upperVariants(c))
                    if (utf8::encodedSize(v) != utf8::encodedSize(c)) others.push_back(v);
            filters_.push_back({{}, {}, t.size()});
            setPair(filters_.back().first, chars.front(), true);
            setPair(filters_.back().last, chars.back(), false);
        }
        // With accents ignored any character outside ASCII may be part of an occurrence (é of
        // "cafe", a combining accent within it): each of their bytes is flagged, and the line
        // is looked at.
        if (ctx_.codePage.ignoresAccents() && !filters_.empty()) {
            filters_.push_back({{0x80, 0xFF}, {0x80, 0xFF}, 1});
            return;
        }
        std::sort(others.begin(), others.end());
        others.erase(std::unique(others.begin(), others.end()), others.end());
        // Each by its first two bytes, a pair that the masks test at less cost than a word
        // (K KELVIN SIGN, Å ANGSTROM SIGN and Ω OHM SIGN share theirs).
        for (const char32_t v : others) {
            char buf[4];
            utf8::encode(buf, v);
            const auto first = static_cast<unsigned char>(buf[0]);
            const auto second = static_cast<unsigned char>(buf[1]);
            const WordFilter pair{{first, first}, {second, second}, 2};
            const auto same = [&](const WordFilter& f) {
                return f.isBytePair() && f.first[0] == first && f.last[0] == second;
            };
            if (std::none_of(filters_.begin(), filters_.end(), same)) filters_.push_back(pair);
        }
    }

    // The first (or last) bytes of c and of every character of its length that lowers to it, as
    // the two bytes of a WordFilter end: the first, and the first with every bit in which any
    // of them differs.
    static void setPair(unsigned char (&pair)[2], char32_t c, bool first) {
        const auto end = [&](char32_t x) {
            char buf[4];
            const auto n = std::size_t(utf8::encode(buf, x) - buf);
            return static_cast<unsigned char>(first ? buf[0] : buf[n - 1]);
        };
        const unsigned char b0 = end(c);
        unsigned char bits = 0;
        for (const char32_t v : utf8::upperVariants(c))
            if (utf8::encodedSize(v) == utf8::encodedSize(c)) bits |= end(v) ^ b0;
        pair[0] = b0;
        pair[1] = static_cast<unsigned char>(b0 ^ bits);
    }

    // The text of the line that starts at start and ends with the line end at e.
    static std::string_view content(const char* p, std::size_t start, std::size_t e) {
        std::size_t stop = e;
        if (p[e] == '\n' && e > start && p[e - 1] == '\r') --stop;
        return listing::keptPart(std::string_view(p + start, stop - start));
    }

    // The line from start to its end at e, in a region walked by its masks, whose events
    // from firstEvent on may be markers. A line without a marker bit is a file line.
    bool maskedLine(std::size_t start, std::size_t e, std::size_t firstEvent) {
        readDirectoryBefore(start);
        passListed(masks_.directories, nextDirectory_, e + 1);  // this line is classified now
        lineStart_ = start;
        lineEnd_ = e + 1;
        return line(content(region_, start, e), mayHoldMarker(start, e, firstEvent));
    }

    // Every marker in a line shows as an event, unless it begins the line.
    bool mayHoldMarker(std::size_t start, std::size_t e, std::size_t firstEvent) const {
        const auto begins = [&](std::string_view marker) {
            return std::memcmp(region_ + start, marker.data(), marker.size()) == 0;
        };
        if (begins(listing::kVolumeMarker) || begins(listing::kDirectoryMarker) ||
            begins(listing::kSubfolderMarker))
            return true;
        for (std::size_t b = firstEvent; b < e; b = BlockMasks::nextSet(masks_.events, b + 1, e))
            if (BlockMasks::mayBeginMarker(region_ + b)) return true;
        return false;
    }

    bool anyWordAt(const char* p) const {
        for (const ScannerWord& w : matcher_.words())
            if (utf8_ ? w.mayOccurAtUtf8(p) : w.occursAt(p)) return true;
        return false;
    }

    // Moves next, the first listed line not yet passed, past the lines that begin before at;
    // gives the text of the last of them, if there was one. The walk goes forward only.
    bool passListed(const std::vector<std::size_t>& starts, std::size_t& next, std::size_t at,
                    std::string_view* text = nullptr) const {
        const std::size_t first = next;
        while (next < starts.size() && starts[next] < at) ++next;
        if (next == first) return false;
        if (text) {
            const std::size_t b = starts[next - 1];
            *text =
                content(region_, b, BlockMasks::nextSet(masks_.ends, b, masks_.ends.size() * 64));
        }
        return true;
    }

    // Directory lines that begin with the marker and hold no other marker are skipped by the
    // walk unless they hold a word; the last one before a line that is looked at is read then.
    void readDirectoryBefore(std::size_t at) {
        std::string_view text;
        if (passListed(masks_.directories, nextDirectory_, at, &text)) setDirectory(text);
    }

    void setDirectory(std::string_view text) {
        listing::markerValue(text, listing::kDirectoryMarker, directory_, ctx_.codePage);
        matcher_.setDirectory(directory_);
        announced_ = false;
    }

    // Volume lines that begin with the marker are skipped by the walk; the volume that a hit
    // belongs to is read when the hit needs it: the last such line before it, unless a volume
    // line read in full came later.
    void readVolumeBefore(std::size_t at) {
        std::string_view text;
        if (passListed(masks_.volumes, nextVolume_, at, &text)) setVolume(text);
    }

    void setVolume(std::string_view text) {
        // The folders of one disc repeat its volume line: read it once.
        if (text == volumeLine_) return;
        volumeLine_.assign(text);
        listing::markerValue(text, listing::kVolumeMarker, volume_, ctx_.codePage);
        announced_ = false;
    }

    // Classifies one line and scores it when it is a file line.
    bool line(std::string_view text) { return line(text, line_scanner::mayHoldMarker(text)); }
    bool line(std::string_view text, bool mayHoldMarker) {
        if (text.empty()) return true;
        if (mayHoldMarker) {
            switch (listing::classifyLine(text)) {
                case listing::LineKind::Volume:
                    setVolume(text);
                    if (region_) passListed(masks_.volumes, nextVolume_, lineEnd_);
                    return true;
                case listing::LineKind::Directory:
                    setDirectory(text);
                    return true;
                case listing::LineKind::File:
                    break;
                default:
                    return true;
            }
        }
        if (hitsPossible_) scoreFileLine(text);
        return countFileLines(1);
    }

    void scoreFileLine(std::string_view text) {
        // A line whose name and size are ASCII reads in UTF-8 as in the code page (their columns
        // are their bytes): one look at them spares the parts theirs.
        const bool pageForm = !utf8_ || !line_scanner::nonAsciiBeforeDate(text);
        const listing::FileLineParts parts =
            pageForm ? listing::splitFileLine(text, group_)
                     : listing::splitFileLine(text, group_, ctx_.codePage);
        const int score = matcher_.score(parts.field, parts.name, parts.nonAscii);
        if (score < 0) return;
        if (region_) readVolumeBefore(lineStart_);
        if (!announced_) {
            ctx_.hits.directory(volume_, directory_, source_, ctx_.codePage);
            announced_ = true;
        }
        Hit hit;
        hit.score = score;
        hit.name = parts.name;
        if (parts.hasSizeAndDate) {
            hit.size = pageForm ? listing::readSize(parts.sizeText, ctx_.locale)
                                : listing::readSize(parts.sizeText, ctx_.locale, ctx_.codePage);
            hit.dateText = parts.dateText;
            if (wantsDates_)
                hit.date = listing::readDate(parts.dateText, ctx_.locale, ctx_.codePage);
        }
        ctx_.hits.hit(hit);
        ++ctx_.itemsFound;
    }

    // Counts file lines, polling at every multiple of the interval; false when a stop request
    // was acted on at one of those polls.
    bool countFileLines(std::int64_t k) {
        while (k > 0) {
            const std::int64_t toPoll = kPollInterval - filesSearched_ % kPollInterval;
            if (k < toPoll) {
                filesSearched_ += k;
                return true;
            }
            filesSearched_ += toPoll;
            k -= toPoll;
            if (!poll()) return false;
        }
        return true;
    }

    bool poll() {
        ctx_.hits.flush();
        ctx_.progress.showFound(ctx_.itemsFound);
        ctx_.progress.showSearched(filesSearched_);
        ctx_.progress.yieldToUi();
        if (!ctx_.stop) return true;
        ctx_.progress.showSearched(filesSearched_);
        ctx_.stop = false;
        return false;
    }

    SearchContext& ctx_;
    const bool utf8_;
    Matcher matcher_;
    const bool hitsPossible_;
    const char group_;
    std::int64_t& filesSearched_;
    const HitSource source_;
    const bool wantsDates_;
    std::vector<WordFilter> filters_;
    const std::vector<WordFilter> noFilters_;
    bool filtersUsable_ = true;
    std::size_t padding_ = 0;
    BlockMasks masks_;
    std::string volume_, directory_;
    std::string volumeLine_;  // the line volume_ was read from
    // The region being walked by its masks (null otherwise), the line being looked at, and
    // the first entries of the lists of volume and directory lines not yet passed.
    const char* region_ = nullptr;
    std::size_t lineStart_ = 0, lineEnd_ = 0, nextVolume_ = 0, nextDirectory_ = 0;
    bool announced_ = false;  // the sink knows the current volume and directory
};

// The masks of a slice stay in the processor's cache between building and walking them when
// the slice is small; a slice ends after an LF, so that no CR LF is cut in two.
bool scanInSlices(ListingSearch& search, std::string_view region) {
    constexpr std::size_t kSlice = 1 << 18;
    while (region.size() > 2 * kSlice) {
        const std::size_t lf = region.rfind('\n', kSlice);
        if (lf == std::string_view::npos) break;
        if (!search.scanMasked(region.substr(0, lf + 1))) return false;
        region.remove_prefix(lf + 1);
    }
    return search.scanMasked(region);
}

}  // namespace

class RegionScanner::Impl : public ListingSearch {
public:
    Impl(SearchContext& ctx, std::string_view query, int desiredMatch, std::int64_t& filesSearched,
         HitSource source, ScanMode mode)
        : ListingSearch(ctx, query, desiredMatch, filesSearched, source),
          masked(mode == ScanMode::Fastest && canUseMasks()) {}
    const bool masked;
};

RegionScanner::RegionScanner(SearchContext& ctx, std::string_view query, int desiredMatch,
                             std::int64_t& filesSearched, HitSource source, ScanMode mode)
    : impl_(std::make_unique<Impl>(ctx, query, desiredMatch, filesSearched, source, mode)) {}
RegionScanner::~RegionScanner() = default;
std::size_t RegionScanner::padding() const { return impl_->padding(); }
bool RegionScanner::scan(std::string_view region) {
    return impl_->masked ? scanInSlices(*impl_, region) : impl_->scanPlain(region);
}
bool RegionScanner::scanLines(std::string_view region) { return impl_->scanPlain(region); }
bool RegionScanner::skip(std::int64_t fileLines) { return impl_->skipFileLines(fileLines); }
void RegionScanner::resume(std::string_view volume, std::string_view directory) {
    impl_->resume(volume, directory);
}
const std::string& RegionScanner::volume() const { return impl_->volume(); }
const std::string& RegionScanner::directory() const { return impl_->directory(); }
void RegionScanner::finish() { impl_->finish(); }

}  // namespace brindle
