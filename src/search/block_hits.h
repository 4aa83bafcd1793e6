#pragma once

// What the parallel scan keeps of each block's hits until the merge hands them on in file
// order (parallel_scan.h), and the merge's sink.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/hit_sink.h"

namespace brindle {

// A volume text that no volume line can give (a line never holds a line end): the volume of
// the hits that come before a block's first volume line, filled in at the merge.
constexpr std::string_view kOpenVolume = "\n";

// The hits of one block as its worker found them, kept until the merge hands them on.
class BlockHits : public HitSink {
public:
    explicit BlockHits(bool wantsDates) : wantsDates_(wantsDates) {}

    // gatherer: where the sink has the hits gathered once their volume is known, or null.
    void clear(HitSink* gatherer) {
        text_.clear();
        dirs_.clear();
        hits_.clear();
        gatherer_ = gatherer;
        gathering_ = false;
        gathered_ = 0;
    }
    std::size_t size() const { return hits_.size() + gathered_; }

    void directory(std::string_view volume, std::string_view folder, HitSource source,
                   const CodePage& page) override {
        if (gatherer_ && volume != kOpenVolume) {
            gathering_ = true;
            gatherer_->directory(volume, folder, source, page);
            return;
        }
        dirs_.push_back({hits_.size(), keep(volume), keep(folder), volume == kOpenVolume});
    }
    void hit(const Hit& hit) override {
        if (gathering_) {
            gatherer_->hit(hit);
            ++gathered_;
            return;
        }
        hits_.push_back({hit.score, keep(hit.name), keep(hit.dateText), hit.size, hit.date});
    }
    bool wantsDates() const override { return wantsDates_; }

    // The gatherer, when it holds hits: they come after the hits kept.
    HitSink* gathered() const { return gathered_ > 0 ? gatherer_ : nullptr; }

    // Hands the hits kept on in order, with openVolume for the volume left open.
    template <typename Announce, typename Pass>
    void replay(std::string_view openVolume, Announce announce, Pass pass) const {
        for (std::size_t d = 0; d < dirs_.size(); ++d) {
            const Dir& dir = dirs_[d];
            const std::size_t end = d + 1 < dirs_.size() ? dirs_[d + 1].firstHit : hits_.size();
            if (end == dir.firstHit) continue;
            announce(dir.openVolume ? openVolume : view(dir.volume), view(dir.folder));
            for (std::size_t i = dir.firstHit; i < end; ++i) {
                const Kept& k = hits_[i];
                Hit hit;
                hit.score = k.score;
                hit.name = view(k.name);
                hit.dateText = view(k.dateText);
                hit.size = k.size;
                hit.date = k.date;
                pass(hit);
            }
        }
    }

private:
    struct Span {
        std::size_t offset, length;
    };
    struct Dir {
        std::size_t firstHit;
        Span volume, folder;
        bool openVolume;
    };
    struct Kept {
        int score;
        Span name, dateText;
        std::int64_t size;
        DateTime date;
    };
    Span keep(std::string_view s) {
        const Span span{text_.size(), s.size()};
        text_.append(s);
        return span;
    }
    std::string_view view(Span s) const {
        return std::string_view(text_).substr(s.offset, s.length);
    }

    const bool wantsDates_;
    std::string text_;
    std::vector<Dir> dirs_;
    std::vector<Kept> hits_;
    HitSink* gatherer_ = nullptr;
    bool gathering_ = false;
    std::size_t gathered_ = 0;
};

// The merge's sink: passes everything on and knows the pair announced last, so that a block
// that goes on in the same directory does not announce it again.
class MergeSink : public HitSink {
public:
    MergeSink(HitSink& out, const CodePage& page) : out_(out), page_(page) {}
    void directory(std::string_view volume, std::string_view folder, HitSource source,
                   const CodePage& page) override {
        volume_.assign(volume);
        folder_.assign(folder);
        any_ = true;
        out_.directory(volume, folder, source, page);
    }
    void hit(const Hit& hit) override { out_.hit(hit); }
    bool wantsDates() const override { return out_.wantsDates(); }
    void flush() override { out_.flush(); }
    void take(HitSink& gathered) override { out_.take(gathered); }
    // A block's hits: every text of one file is in the file's encoding.
    void announce(std::string_view volume, std::string_view folder, HitSource source) {
        if (!any_ || volume != volume_ || folder != folder_)
            directory(volume, folder, source, page_);
    }

private:
    HitSink& out_;
    const CodePage& page_;
    std::string volume_, folder_;
    bool any_ = false;
};

}  // namespace brindle
