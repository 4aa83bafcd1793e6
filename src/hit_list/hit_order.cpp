#include "hit_list/hit_order.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace brindle::hit_order {

namespace {

// Below this many rows a part, a thread costs more than it saves.
constexpr std::size_t kPartRows = 16384;

std::size_t partsFor(std::size_t n) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(n / kPartRows, 1, cores);
}

// Runs body(i) for i in [0, count), each on a thread of its own but the last. A thread that the
// system cannot give leaves its part to this thread, so that the work is done with the threads
// there are (with none, all of it here). An exception on a thread is passed on here once every
// thread has ended.
void onThreads(std::size_t count, const std::function<void(std::size_t)>& body) {
    std::vector<std::exception_ptr> failures(count);
    const auto guarded = [&](std::size_t i) {
        try {
            body(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(count);
    std::size_t started = 0;
    try {
        for (; started + 1 < count; ++started) threads.emplace_back(guarded, started);
    } catch (const std::system_error&) {
    }
    for (std::size_t i = started; i < count; ++i) guarded(i);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

std::uint64_t lowerBytes(std::string_view text, std::size_t from, const unsigned char* lower) {
    std::uint64_t k = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        k = (k << 8) | (i < text.size() ? lower[static_cast<unsigned char>(text[i])] : 0);
    return k;
}

int compareLower(std::string_view a, std::string_view b, std::size_t from,
                 const unsigned char* lower) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = from; i < common; ++i) {
        const unsigned char x = lower[static_cast<unsigned char>(a[i])];
        const unsigned char y = lower[static_cast<unsigned char>(b[i])];
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Three-way order of two keys, pos aside. Two texts whose first 16 lower-case bytes agree
// (missing bytes counting as 0) differ first in length unless both are longer than that: the
// shorter one then begins the longer one.
struct Compare {
    const unsigned char* lower;
    int operator()(const Key& a, const Key& b) const {
        if (a.high != b.high) return a.high < b.high ? -1 : 1;
        if (a.low != b.low) return a.low < b.low ? -1 : 1;
        if (a.length > 16 && b.length > 16)
            return compareLower({a.text, a.length}, {b.text, b.length}, 16, lower);
        return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
    }
};

// Merges the sorted runs [a, b) and [b, c) of in into out from first on, in parts of about
// equal size, each on a thread: a part's edge in each run is found by bisection.
template <class Less>
void parallelMerge(const Key* in, std::size_t a, std::size_t b, std::size_t c, Key* out,
                   std::size_t parts, const Less& less) {
    const std::size_t na = b - a, nb = c - b, total = na + nb;
    // How many of the first t merged keys come from the first run.
    auto split = [&](std::size_t t) {
        std::size_t lo = t > nb ? t - nb : 0, hi = std::min(t, na);
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (less(in[b + (t - mid - 1)], in[a + mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    onThreads(parts, [&](std::size_t p) {
        const std::size_t t0 = total * p / parts, t1 = total * (p + 1) / parts;
        const std::size_t i0 = split(t0), i1 = split(t1);
        std::merge(in + a + i0, in + a + i1, in + b + (t0 - i0), in + b + (t1 - i1), out + a + t0,
                   less);
    });
}

}  // namespace

Key valueKey(std::uint64_t value, std::uint32_t pos) { return {value, 0, nullptr, pos, 0}; }

Key textKey(std::string_view text, const unsigned char* lower, std::uint32_t pos) {
    return {lowerBytes(text, 0, lower), lowerBytes(text, 8, lower), text.data(), pos,
            std::uint32_t(text.size())};
}

void forParts(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body) {
    const std::size_t parts = partsFor(n);
    onThreads(parts, [&](std::size_t i) { body(n * i / parts, n * (i + 1) / parts); });
}

void sortKeys(std::vector<Key>& keys, bool descending, const unsigned char* lower) {
    const Compare compare{lower};
    auto less = [&](const Key& a, const Key& b) {
        const int c = compare(a, b);
        if (c != 0) return descending ? c > 0 : c < 0;
        return a.pos < b.pos;
    };
    const std::size_t n = keys.size();
    const std::size_t parts = partsFor(n);
    std::vector<std::size_t> edge(parts + 1);
    for (std::size_t i = 0; i <= parts; ++i) edge[i] = n * i / parts;
    onThreads(parts, [&](std::size_t i) {
        std::sort(keys.begin() + std::ptrdiff_t(edge[i]),
                  keys.begin() + std::ptrdiff_t(edge[i + 1]), less);
    });
    if (parts == 1) return;

    // The sorted parts merged in pairs, a round at a time; every round keeps all threads busy.
    std::vector<Key> other(n);
    Key* from = keys.data();
    Key* to = other.data();
    for (std::size_t width = 1; width < parts; width *= 2) {
        const std::size_t pairs = (parts + 2 * width - 1) / (2 * width);
        onThreads(pairs, [&](std::size_t p) {
            const std::size_t first = edge[2 * width * p];
            const std::size_t middle = edge[std::min(parts, 2 * width * p + width)];
            const std::size_t last = edge[std::min(parts, 2 * width * (p + 1))];
            parallelMerge(from, first, middle, last, to, std::max<std::size_t>(1, parts / pairs),
                          less);
        });
        std::swap(from, to);
    }
    if (from != keys.data()) keys.swap(other);
}

std::vector<std::uint32_t> rankTexts(const std::vector<std::string_view>& texts,
                                     const unsigned char* lower) {
    std::vector<Key> keys(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        keys[i] = textKey(texts[i], lower, std::uint32_t(i));
    sortKeys(keys, false, lower);
    std::vector<std::uint32_t> rank(texts.size());
    const Compare compare{lower};
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && compare(keys[i - 1], keys[i]) != 0) ++r;
        rank[keys[i].pos] = r;
    }
    return rank;
}

}  // namespace brindle::hit_order
