#pragma once

// The posting lists that the index builder makes: of one part of the listing, and merged over
// the parts in order. Used by index_builder.cpp alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search_index/index_format.h"

namespace brindle::search_index {

// value as a varint at out (room for 5 bytes); gives its size.
inline std::size_t encodeVarint(char* out, std::uint32_t value) {
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = char(value | 0x80);
        value >>= 7;
    }
    out[n++] = char(value);
    return n;
}

// The posting lists of one id space (file lines, or segments), built as varint deltas.
class PostingTable {
public:
    PostingTable() : blocks_(std::size_t(1) << 16) {
        slots_.emplace_back();  // slot 0: none
    }

    // The trigrams of lowered text, each once for id (ids come in ascending order).
    void addText(std::string_view lowered, std::uint32_t id) {
        const auto* p = reinterpret_cast<const unsigned char*>(lowered.data());
        for (std::size_t i = 0; i + 3 <= lowered.size(); ++i) {
            const std::uint32_t t = trigramAt(p + i);
            if (holdsSpace(t)) continue;
            std::unique_ptr<std::uint32_t[]>& block = blocks_[t >> 8];
            if (!block) block = std::make_unique<std::uint32_t[]>(256);
            std::uint32_t& s = block[t & 0xff];
            if (s == 0) {
                s = std::uint32_t(slots_.size());
                slots_.emplace_back();
                slots_.back().trigram = t;
            }
            Slot& slot = slots_[s];
            if (slot.count != 0 && slot.last == id) continue;
            const std::uint32_t delta = slot.count == 0 ? id : id - slot.last;
            if (delta < 0x80) {
                slot.bytes.push_back(char(delta));  // most of them
            } else {
                char varint[5];
                slot.bytes.append(varint, encodeVarint(varint, delta));
            }
            slot.last = id;
            ++slot.count;
        }
    }

    // The slots in the order of their trigrams.
    std::vector<std::uint32_t> sorted() const {
        std::vector<std::uint32_t> order(slots_.size() - 1);
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i + 1);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return slots_[a].trigram < slots_[b].trigram;
        });
        return order;
    }

    struct Slot {
        std::uint32_t trigram = 0, last = 0, count = 0;
        std::string bytes;
    };
    const Slot& slot(std::uint32_t s) const { return slots_[s]; }

private:
    // The slot of each trigram, by its first two bytes and then its last: blocks only for the
    // pairs that occur.
    std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
    std::vector<Slot> slots_;
};

inline std::size_t varintSize(std::uint32_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// The posting lists of several tables over consecutive id ranges, as one: each table's ids
// are shifted by its base, and a list that goes on in a later table has its first entry made a
// delta from the last one before. Only those first entries are encoded again; the rest of each
// list is copied as it is.
class MergedPostings {
public:
    MergedPostings(std::vector<const PostingTable*> tables, std::vector<std::uint32_t> bases)
        : tables_(std::move(tables)), bases_(std::move(bases)) {
        std::vector<std::vector<std::uint32_t>> orders;
        orders.reserve(tables_.size());
        for (const PostingTable* t : tables_) orders.push_back(t->sorted());
        std::vector<std::size_t> at(tables_.size(), 0);
        for (;;) {
            std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
            for (std::size_t p = 0; p < tables_.size(); ++p)
                if (at[p] < orders[p].size())
                    lowest =
                        std::min<std::uint64_t>(lowest, tables_[p]->slot(orders[p][at[p]]).trigram);
            if (lowest == std::numeric_limits<std::uint64_t>::max()) break;
            Key key;
            key.trigram = std::uint32_t(lowest);
            key.firstPiece = std::uint32_t(pieces_.size());
            std::uint32_t last = 0;
            for (std::size_t p = 0; p < tables_.size(); ++p) {
                if (at[p] >= orders[p].size()) continue;
                const std::uint32_t s = orders[p][at[p]];
                const PostingTable::Slot& slot = tables_[p]->slot(s);
                if (slot.trigram != key.trigram) continue;
                ++at[p];
                const std::uint32_t first = firstOf(slot.bytes);
                const std::uint32_t shifted = first + bases_[p];
                const std::uint32_t value = key.count == 0 ? shifted : shifted - last;
                key.bytes += slot.bytes.size() - varintSize(first) + varintSize(value);
                key.count += slot.count;
                last = slot.last + bases_[p];
                pieces_.push_back({std::uint32_t(p), s, value});
            }
            key.pieceEnd = std::uint32_t(pieces_.size());
            key.at = total_;
            total_ += key.bytes;
            keys_.push_back(key);
        }
    }

    std::size_t keyCount() const { return keys_.size(); }
    std::uint64_t postingBytes() const { return total_; }

    // The bytes from at on of the key entries, in the order of their trigrams, into out.
    void fillEntries(std::uint64_t at, char* out, std::size_t n) const {
        std::size_t k = std::size_t(at / sizeof(KeyEntry));
        std::size_t skip = std::size_t(at % sizeof(KeyEntry));
        while (n > 0) {
            const Key& key = keys_[k++];
            const KeyEntry entry{key.trigram, key.count, key.at, std::uint32_t(key.bytes), 0};
            const std::size_t take = std::min(n, sizeof entry - skip);
            std::memcpy(out, reinterpret_cast<const char*>(&entry) + skip, take);
            out += take;
            n -= take;
            skip = 0;
        }
    }

    // The bytes from at on of the lists, one after another in the order of their trigrams,
    // into out.
    void fillPostings(std::uint64_t at, char* out, std::size_t n) const {
        const std::uint64_t end = at + n;
        auto key =
            std::upper_bound(keys_.begin(), keys_.end(), at,
                             [](std::uint64_t v, const Key& k) { return v < k.at + k.bytes; });
        if (key == keys_.end()) return;
        std::uint64_t pos = key->at;
        const auto copy = [&](const char* bytes, std::size_t size) {
            const std::uint64_t a = std::max(pos, at), b = std::min(pos + size, end);
            if (a < b) std::memcpy(out + (a - at), bytes + (a - pos), std::size_t(b - a));
            pos += size;
        };
        for (; key != keys_.end() && pos < end; ++key) {
            for (std::uint32_t i = key->firstPiece; i < key->pieceEnd && pos < end; ++i) {
                const Piece& piece = pieces_[i];
                const std::string& bytes = tables_[piece.table]->slot(piece.slot).bytes;
                char head[5];
                copy(head, encodeVarint(head, piece.firstValue));
                const std::size_t skip = varintSize(firstOf(bytes));
                copy(bytes.data() + skip, bytes.size() - skip);
            }
        }
    }

private:
    static std::uint32_t firstOf(const std::string& bytes) {
        std::uint32_t v = 0;
        for (std::size_t i = 0, shift = 0; i < bytes.size(); ++i, shift += 7) {
            v |= std::uint32_t(static_cast<unsigned char>(bytes[i]) & 0x7f) << shift;
            if (!(static_cast<unsigned char>(bytes[i]) & 0x80)) break;
        }
        return v;
    }

    struct Key {
        std::uint32_t trigram = 0, count = 0;
        std::uint64_t at = 0, bytes = 0;  // in the lists
        std::uint32_t firstPiece = 0, pieceEnd = 0;
    };
    struct Piece {
        std::uint32_t table, slot, firstValue;
    };
    std::vector<const PostingTable*> tables_;
    std::vector<std::uint32_t> bases_;
    std::vector<Key> keys_;
    std::vector<Piece> pieces_;
    std::uint64_t total_ = 0;
};

}  // namespace brindle::search_index
