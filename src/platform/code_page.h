#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace brindle {

// The 8-bit code page in which listing files, location list files and peer texts are stored:
// one byte a character. Windows-1252 by default, which is what catalogues written on Western
// systems use. Lower-casing is the code page's own 256-entry table, so that É matches é.
//
// utf8() is the text of files that begin with the UTF-8 byte order mark, behind the same
// interface: characters of one to four bytes, an ill-formed sequence read as U+FFFD
// (utf8_text.h), and Unicode's simple lower case. Its byte table lowers ASCII only; lowerCase()
// and lowerCaseQuery() lower every character.
//
// accentBlind() is the same page for a search that ignores accents: its lower case also folds
// each letter with accents to its base letter (utf8::foldAccent), so that é, È and e are one.
// In an 8-bit page that is its byte table, the lower-case table composed with the fold; in
// UTF-8 lowerCase() and lowerCaseQuery() fold and drop combining marks, the byte table being
// ASCII's as before. Texts, conversions and everything else are the page's own.
class CodePage {
public:
    // The process-wide default code page (Windows-1252). Immutable, safe to share.
    static const CodePage& defaultPage();
    // UTF-8. Immutable, safe to share.
    static const CodePage& utf8();
    bool isUtf8() const { return utf8Text_; }
    // The page with accents ignored; itself when it ignores them already. Lives as long as any
    // copy of this page.
    const CodePage& accentBlind() const { return accentBlind_ ? *accentBlind_ : *this; }
    bool ignoresAccents() const { return ignoresAccents_; }
    // A code page by its ICU/Qt name ("windows-1252", "ISO-8859-15", ...); falls back to
    // Windows-1252 when Qt does not know the name.
    static CodePage byName(const char* name);

    QString toUnicode(std::string_view bytes) const;
    // Converts to the code page; a character that it cannot represent becomes "?" (in UTF-8: a
    // lone surrogate).
    QByteArray fromUnicode(QStringView text) const;
    bool canRepresent(QStringView text) const;

    // Appends the UTF-8 form of bytes to out (fast for ASCII), for a field of a line of terminal
    // output: a control character (U+0000 to U+001F, U+007F to U+009F) is written as U+FFFD,
    // so that it can neither split the line's fields (TAB) nor reach the terminal (ESC).
    void appendUtf8(std::string& out, std::string_view bytes) const;
    // Writes the same at out, which has room for three bytes a byte; returns the end of what
    // it wrote.
    char* writeUtf8(char* out, std::string_view bytes) const;

    unsigned char lower(unsigned char c) const { return lower_[c]; }
    const std::array<unsigned char, 256>& lowerTable() const { return lower_; }
    // Every byte whose lower case is c (c itself included when c is its own lower case), in
    // ascending order. Two at most in the usual pages; ten and more for a vowel with accents
    // ignored (e, E, é, É, è, È, ...).
    std::string_view bytesLoweringTo(unsigned char c) const;

    // Lower-cases bytes with the table (UTF-8: every character, U+FFFD for what is ill-formed).
    std::string lowerCase(std::string_view bytes) const;

    // A query as the search takes it: converted and lower-cased, each character that the page
    // cannot represent written as unmatchable(). No listing holds such a character (the indexer
    // writes "?" in its place), so the word that holds it is found nowhere, instead of matching
    // every "?".
    std::string lowerCaseQuery(QStringView text) const;
    // A byte that lowerCase never gives, and so no lower-cased text holds ("A" in every page
    // with ASCII letters); LF in a page without one, which no line holds either; 0xFF in
    // UTF-8, which no well-formed text holds.
    unsigned char unmatchable() const { return unmatchable_; }

    QString name() const { return name_; }

private:
    CodePage() = default;
    void build(const char16_t (&table)[256]);
    // The lists of bytesLoweringTo and the unmatchable byte, from the lower-case table.
    void buildVariants();
    // Gives the page its twin that ignores accents.
    void addAccentBlind();
    // lowerCaseQuery without the fold.
    std::string lowerCaseEach(QStringView text) const;
    // The byte of a character, or -1 when the page cannot represent it.
    int byteOf(char16_t ch) const;
    // Calls put with the byte of each character of text, -1 for one the page cannot represent.
    template <typename Put>
    void encode(QStringView text, Put put) const;

    QString name_;
    std::array<char16_t, 256> toUnicode_{};
    std::array<std::array<char, 4>, 256> utf8_{};  // UTF-8 of each byte, then its length
    bool asciiIsAscii_ = true;                     // bytes below 0x80 are those characters
    struct Reverse {
        char16_t ch;
        unsigned char byte;
    };
    std::array<Reverse, 256> reverse_{};  // sorted by ch, for fromUnicode
    std::array<unsigned char, 256> lower_{};
    // Every byte, ordered by its lower case: the bytes lowering to c are those from
    // variantStart_[c] to variantStart_[c + 1].
    std::array<char, 256> byLowerCase_{};
    std::array<std::uint16_t, 257> variantStart_{};
    unsigned char unmatchable_ = '\n';
    bool utf8Text_ = false;
    bool ignoresAccents_ = false;
    std::shared_ptr<const CodePage> accentBlind_;  // null in the twin itself
};

}  // namespace brindle
