#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/date_time.h"

namespace brindle {

// Where the listing of a hit comes from: a local location, the main listing file, an offline
// list. The hit list shows each kind in its own colour.
enum class HitSource : std::uint8_t { Local, Main, Offline };

class CodePage;

// One hit as the matcher finds it. The texts are bytes in the encoding of the listing (the page
// that directory() passed), valid only during the call that passes them; a sink copies what it
// keeps.
struct Hit {
    int score = 0;          // 0-100
    std::string_view name;  // the name part of the file line
    std::int64_t size = 0;  // bytes
    DateTime date;          // the zero date when the line has none, or when the sink reads dateText
    std::string_view dateText;  // the date column as written; empty when the line has none
};

// Where the matcher puts its hits. All hits between two directory() calls share that volume
// and folder, so a sink can keep those texts once per directory.
class HitSink {
public:
    virtual ~HitSink() = default;
    // Called before the first hit of every new (volume, folder) pair, with its listing's source and
    // the encoding of its texts and its hits' (the code page, or CodePage::utf8()), which lives
    // as long as the program.
    virtual void directory(std::string_view volume, std::string_view folder, HitSource source,
                           const CodePage& page) = 0;
    virtual void hit(const Hit& hit) = 0;
    // False for a sink that reads dateText itself, so that the matcher leaves date unread.
    virtual bool wantsDates() const { return true; }
    // Called at every poll and at the end of every file: the place to publish a batch of rows.
    virtual void flush() {}
    // A sink may have the hits of a part of the file gathered on another thread, in a form that
    // it takes in cheaply (the text of printed rows, the hit model's own records): the parallel
    // scan gives each of its chunks a gatherer() and hands each to take() in file order. take()
    // leaves the gatherer empty, to be used again; the texts of a gathered hit need not outlive
    // the call that passed it. Null for a sink that takes hits one by one.
    virtual std::unique_ptr<HitSink> gatherer() const { return nullptr; }
    virtual void take(HitSink& /*gathered*/) {}
};

}  // namespace brindle
