#include "platform/code_page.h"

#include <gtest/gtest.h>

#include "platform/utf8_text.h"

namespace brindle {
namespace {

const CodePage& page() { return CodePage::defaultPage(); }

TEST(CodePage, DecodesWindows1252) {
    EXPECT_EQ(page().toUnicode("\x80\xC9\x8A\x9F\xFF"
                               "abc"),
              QString::fromUtf8("€ÉŠŸÿabc"));
    // Bytes the page leaves undefined read as the C1 control of the same number.
    EXPECT_EQ(page().toUnicode("\x81\x8D\x8F\x90\x9D"),
              QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"));
}

TEST(CodePage, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const QString text = page().toUnicode(all);
    EXPECT_TRUE(page().canRepresent(text));
    EXPECT_EQ(page().fromUnicode(text).toStdString(), all);
}

TEST(CodePage, UnrepresentableCharactersBecomeQuestionMarks) {
    // Ł and Ж are outside the page; a character beyond the BMP is one "?", not two.
    const QString text = QString::fromUtf8("Łódź Жx€😀.mp3");
    EXPECT_EQ(page().fromUnicode(text), QByteArray("?\xF3"
                                                   "d? ?x\x80?.mp3"));
    EXPECT_FALSE(page().canRepresent(text));
    EXPECT_FALSE(page().canRepresent(QString::fromUtf8("😀")));
    EXPECT_TRUE(page().canRepresent(QString::fromUtf8("Café Œuvre €5")));
}

TEST(CodePage, QueryCharactersOutsideThePageMatchNothing) {
    const unsigned char u = page().unmatchable();
    for (int b = 0; b < 256; ++b) ASSERT_NE(page().lower(static_cast<unsigned char>(b)), u) << b;
    const std::string x(1, static_cast<char>(u));
    EXPECT_EQ(page().lowerCaseQuery(QString::fromUtf8(
                  "Jazz \xC3\x89T\xC3\x89 a?b \xF0\x9F\x8E\xB7 \xE6\x97\xA5\xE6\x9C\xAC")),
              "jazz \xE9t\xE9 a?b " + x + " " + x + x);  // JAZZ ÉTÉ a?b 🎷 日本
}

struct LowerCase {
    unsigned char byte, lower;
};

class CodePageLower : public ::testing::TestWithParam<LowerCase> {};

TEST_P(CodePageLower, LowersWithinThePage) {
    EXPECT_EQ(page().lower(GetParam().byte), GetParam().lower);
    EXPECT_EQ(page().lowerTable()[GetParam().byte], GetParam().lower);
}

INSTANTIATE_TEST_SUITE_P(Bytes, CodePageLower,
                         ::testing::Values(LowerCase{'A', 'a'}, LowerCase{'Z', 'z'},
                                           LowerCase{'a', 'a'}, LowerCase{'1', '1'},
                                           LowerCase{0xC9, 0xE9},    // É
                                           LowerCase{0x8A, 0x9A},    // Š
                                           LowerCase{0x8C, 0x9C},    // Œ
                                           LowerCase{0x9F, 0xFF},    // Ÿ
                                           LowerCase{0xDF, 0xDF},    // ß has no one-byte upper
                                           LowerCase{0xD7, 0xD7},    // ×
                                           LowerCase{0x80, 0x80}));  // €

TEST(CodePage, LowerTableAgreesWithUnicode) {
    for (int b = 0; b < 256; ++b) {
        const auto l = page().lower(static_cast<unsigned char>(b));
        EXPECT_EQ(page().lower(l), l) << b;
        const QString ch = page().toUnicode(std::string(1, static_cast<char>(b)));
        const QString lowered = page().toUnicode(std::string(1, static_cast<char>(l)));
        if (l != b) {
            EXPECT_EQ(ch.toLower(), lowered) << b;
        }
    }
}

TEST(CodePage, BytesLoweringTo) {
    EXPECT_EQ(page().bytesLoweringTo('a'), "Aa");
    EXPECT_EQ(page().bytesLoweringTo(0xE9), "\xC9\xE9");
    EXPECT_EQ(page().bytesLoweringTo(0xFF), "\x9F\xFF");
    EXPECT_EQ(page().bytesLoweringTo('1'), "1");
    EXPECT_TRUE(page().bytesLoweringTo('A').empty());  // nothing lowers to an upper case letter
    for (int c = 0; c < 256; ++c) {
        for (const char b : page().bytesLoweringTo(static_cast<unsigned char>(c)))
            EXPECT_EQ(page().lower(static_cast<unsigned char>(b)), c);
    }
    EXPECT_EQ(page().lowerCase("Jazz \xC9T\xC9 \x8A"), "jazz \xE9t\xE9 \x9A");
}

// Control characters (TAB, ESC, NUL, DEL, the C1 range: 0x81 is one in this page) come out as
// U+FFFD: a line of fields on a terminal stays whole.
TEST(CodePage, AppendsUtf8) {
    std::string out = "x:";
    page().appendUtf8(out, "plain ");
    page().appendUtf8(out, "Caf\xE9 \x80 \x81");
    page().appendUtf8(out, "");
    page().appendUtf8(out, std::string_view("|\t\x1B\0\x7F|", 6));
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(out, "x:plain Caf\xC3\xA9 \xE2\x82\xAC " + r + "|" + r + r + r + r + "|");
}

// Every length around the eight-byte steps, all ASCII or with one other byte at each place,
// against the converter's own UTF-8.
TEST(CodePage, WritesUtf8AtEveryLengthAndPlace) {
    for (const char odd : {'\xE9', '\t', '\x1B', '\x7F', '\0', '\x9D'}) {
        for (std::size_t n = 0; n <= 40; ++n) {
            for (std::size_t other = 0; other <= n; ++other) {  // other == n: all ASCII
                std::string bytes;
                for (std::size_t i = 0; i < n; ++i) bytes += i == other ? odd : char(' ' + i % 95);
                std::string out(3 * n + 8, '#');
                out.resize(std::size_t(page().writeUtf8(out.data(), bytes) - out.data()));
                QString expected = page().toUnicode(bytes);
                for (QChar& c : expected)
                    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                        c = QChar(0xFFFD);
                EXPECT_EQ(out, expected.toStdString()) << n << " " << other << " " << int(odd);
            }
        }
    }
}

TEST(CodePage, ByName) {
    EXPECT_EQ(CodePage::byName("ISO-8859-15").toUnicode("\xA4"), QString::fromUtf8("€"));
    const CodePage unknown = CodePage::byName("no-such-page");
    EXPECT_EQ(unknown.toUnicode("\x80"), QString::fromUtf8("€"));
    EXPECT_EQ(unknown.lower(0xC9), 0xE9);
}

struct Utf8Case {
    const char* bytes;
    const char16_t* text;  // as read
};

class Utf8Reading : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Reading, IllFormedSubpartsReadAsOneReplacementEach) {
    const std::string bytes = GetParam().bytes;
    const QString text = QString::fromUtf16(GetParam().text);
    EXPECT_EQ(CodePage::utf8().toUnicode(bytes), text);
    EXPECT_EQ(utf8::length(bytes), std::size_t(text.toStdU32String().size()));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Reading,
    ::testing::Values(Utf8Case{"a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB7", u"a\u00E9\u65E5\U0001F3B7"},
                      Utf8Case{"\x80 \xBF", u"\uFFFD \uFFFD"},          // stray continuations
                      Utf8Case{"\xC3 a", u"\uFFFD a"},                  // cut before a space
                      Utf8Case{"\xE6\x97\r", u"\uFFFD\r"},              // cut before a line end
                      Utf8Case{"\xF0\x9F\x8E", u"\uFFFD"},              // cut at the end
                      Utf8Case{"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
                      Utf8Case{"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // overlong, 3 bytes
                      Utf8Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
                      Utf8Case{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
                      Utf8Case{"\xFF\xFE", u"\uFFFD\uFFFD"}));

TEST(Utf8Page, LowerCaseIsUnicodesSimpleMapping) {
    const CodePage& u = CodePage::utf8();
    EXPECT_TRUE(u.isUtf8());
    EXPECT_FALSE(page().isUtf8());
    // Cyrillic, Greek (final sigma stays), Latin with accents, K KELVIN SIGN and İ (their lower
    // cases are shorter), CJK without case; an ill-formed byte as U+FFFD.
    EXPECT_EQ(u.lowerCase("\xD0\x96\xD0\x90\xD0\x97 \xCE\xA3\xCE\x9F\xCF\x82 \xC3\x89T\xC3\x89 "
                          "\xE2\x84\xAA\xC4\xB0 \xE6\x97\xA5 \x80"),
              "\xD0\xB6\xD0\xB0\xD0\xB7 \xCF\x83\xCE\xBF\xCF\x82 \xC3\xA9t\xC3\xA9 ki \xE6\x97\xA5 "
              "\xEF\xBF\xBD");
    EXPECT_EQ(u.lowerCaseQuery(QString::fromUtf8("JAZZ \xD0\x96\xD0\x90\xD0\x97 \xF0\x9F\x8E\xB7")),
              "jazz \xD0\xB6\xD0\xB0\xD0\xB7 \xF0\x9F\x8E\xB7");
    // A lone surrogate can be typed but never occurs.
    EXPECT_EQ(u.lowerCaseQuery(QString(QChar(0xD800))), std::string(1, char(u.unmatchable())));
    EXPECT_FALSE(u.canRepresent(QString(QChar(0xD800))));
    EXPECT_TRUE(u.canRepresent(QString::fromUtf8("\xE6\x97\xA5\xF0\x9F\x8E\xB7")));
    EXPECT_EQ(u.fromUnicode(QString::fromUtf8("\xE6\x97\xA5") + QChar(0xDC00)),
              QByteArray("\xE6\x97\xA5?"));
}

TEST(Utf8Page, OnlyTwoCharactersOutsideAsciiLowerToAscii) {
    // The search finds words of ASCII in text it has not lower-cased unless the text holds one
    // of these.
    std::vector<char32_t> found;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c)
        if ((c < 0xD800 || c > 0xDFFF) && utf8::lower(c) < 0x80) found.push_back(c);
    EXPECT_EQ(found, (std::vector<char32_t>{0x130, 0x212A}));
    EXPECT_EQ(utf8::upperVariants('k'), (std::vector<char32_t>{'K', 0x212A}));
}

TEST(Utf8Page, NonAsciiIsFoundAtEveryPlaceOfEveryLength) {
    // Short texts, the overlapping last eight bytes and the steps of 32 each have their path.
    for (std::size_t n = 0; n <= 70; ++n) {
        std::string text(n, 'a');
        EXPECT_FALSE(utf8::hasNonAscii(text)) << n;
        for (std::size_t at = 0; at < n; ++at) {
            text[at] = '\x80';
            EXPECT_TRUE(utf8::hasNonAscii(text)) << n << " " << at;
            text[at] = '\x7F';
            EXPECT_FALSE(utf8::hasNonAscii(text)) << n << " " << at;
            text[at] = 'a';
        }
    }
}

TEST(Utf8Page, UpperVariantsComeFromTheCasedPlanesOnly) {
    // upperVariants looks no further than the first two planes: Qt's case data must agree.
    std::vector<char32_t> cased;
    for (char32_t c = utf8::kLastCasedPlaneEnd + 1; c <= 0x10FFFF; ++c)
        if (utf8::lower(c) != c) cased.push_back(c);
    EXPECT_EQ(cased, std::vector<char32_t>{});
    // Variants beyond the basic plane and of another length are still found.
    EXPECT_EQ(utf8::upperVariants(0x10428), std::vector<char32_t>{0x10400});      // DESERET
    EXPECT_EQ(utf8::upperVariants(0xE5), (std::vector<char32_t>{0xC5, 0x212B}));  // å, Å, Å
}

TEST(Utf8Page, PrintedTextsHaveNoControlsAndNoIllFormedBytes) {
    std::string out;
    CodePage::utf8().appendUtf8(out, "a\tb\x1B\xC2\x85\xE6\x97\xA5\xC3 \xF0\x9F\x8E\xB7\x7F");
    EXPECT_EQ(out,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\xE6\x97\xA5\xEF\xBF\xBD "
              "\xF0\x9F\x8E\xB7\xEF\xBF\xBD");
    out.clear();
    CodePage::utf8().appendUtf8(out, "plain\x01");
    EXPECT_EQ(out, "plain\xEF\xBF\xBD");
}

// Accents ignored: the query as each page's search that ignores them takes it.
struct FoldCase {
    const char* typed;
    const char* codePage;  // Windows-1252 bytes; "#" for the unmatchable byte
    const char* utf8;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.typed; }

class AccentBlindQuery : public ::testing::TestWithParam<FoldCase> {};

TEST_P(AccentBlindQuery, FoldsLettersWithAccentsToTheirBase) {
    const QString typed = QString::fromUtf8(GetParam().typed);
    std::string codePage = GetParam().codePage;
    for (char& c : codePage)
        if (c == '#') c = char(page().accentBlind().unmatchable());
    EXPECT_EQ(page().accentBlind().lowerCaseQuery(typed), codePage);
    EXPECT_EQ(CodePage::utf8().accentBlind().lowerCaseQuery(typed), GetParam().utf8);
    // The listing's text, lower-cased by the same page, meets the query.
    EXPECT_EQ(CodePage::utf8().accentBlind().lowerCase(typed.toStdString()), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AccentBlindQuery,
    ::testing::Values(
        FoldCase{"\u00C9T\u00C9 Cr\u00E8me \u00EA No\u00EBl", "ete creme e noel",
                 "ete creme e noel"},
        FoldCase{"Ma\u00F1ana \u00DCber Fa\u00E7ade \u00C5ngstr\u00F6m",
                 "manana uber facade angstrom", "manana uber facade angstrom"},
        FoldCase{"\u0178 \u0160 \u017D \u00DD", "y s z y", "y s z y"},
        // Letters without a decomposition stay: æ, ø, ß, ł, œ (Ł is outside Windows-1252).
        FoldCase{"\u00C6r\u00F8 Stra\u00DFe \u0141\u00F3d\u017A \u0152uvre",
                 "\xE6r\xF8 stra\xDF"
                 "e #odz \x9Cuvre",
                 "\u00E6r\u00F8 stra\u00DFe \u0142odz \u0153uvre"},
        // Letters that Windows-1252 lacks, folded before they are looked up there.
        FoldCase{"Dvo\u0159\u00E1k Vi\u1EC7t \u0218", "dvorak viet s", "dvorak viet s"},
        // Combining accents are dropped; combined ones fold however deep (ệ: e, ^, dot below).
        FoldCase{"cafe\u0301 n\u0303a", "cafe na", "cafe na"},
        // Greek with tonos and breathings; of Cyrillic ё and ѐ, not й.
        FoldCase{"\u1F08\u03B8\u1FC6\u03BD\u03B1\u03B9 \u0386\u0388\u0389", "###### ###",
                 "\u03B1\u03B8\u03B7\u03BD\u03B1\u03B9 \u03B1\u03B5\u03B7"},
        FoldCase{"\u0401\u043B\u043A\u0430 \u0419\u043E\u0434 \u0400", "#### ### #",
                 "\u0435\u043B\u043A\u0430 \u0439\u043E\u0434 \u0435"},
        // Characters that are no letters stay, in the one page and the other.
        FoldCase{"\u00D7 \u00B4 \u2126 \u65E5", "\xD7 \xB4 # #", "\u00D7 \u00B4 \u03C9 \u65E5"}));

TEST(AccentBlind, Windows1252TableIsTheLowerCaseTableFolded) {
    const CodePage& blind = page().accentBlind();
    EXPECT_TRUE(blind.ignoresAccents());
    EXPECT_FALSE(page().ignoresAccents());
    EXPECT_EQ(&blind.accentBlind(), &blind);
    EXPECT_EQ(blind.bytesLoweringTo('e'), "Ee\xC8\xC9\xCA\xCB\xE8\xE9\xEA\xEB");
    EXPECT_EQ(blind.bytesLoweringTo('a'), "Aa\xC0\xC1\xC2\xC3\xC4\xC5\xE0\xE1\xE2\xE3\xE4\xE5");
    EXPECT_EQ(blind.bytesLoweringTo('y'), "Yy\x9F\xDD\xFD\xFF");
    EXPECT_TRUE(blind.bytesLoweringTo(0xE9).empty());    // é is e now
    EXPECT_EQ(blind.bytesLoweringTo(0xF8), "\xD8\xF8");  // ø stays
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(blind.lower(blind.lower(c)), blind.lower(c)) << b;
        EXPECT_EQ(blind.lower(page().lower(c)), blind.lower(c)) << b;
        EXPECT_EQ(blind.toUnicode(one), page().toUnicode(one)) << b;  // the texts are the page's
        EXPECT_NE(blind.lower(c), blind.unmatchable()) << b;
    }
    EXPECT_EQ(blind.lowerCase("Caf\xC9 \xC5"), "cafe a");
    EXPECT_EQ(page().lowerCase("Caf\xC9 \xC5"), "caf\xE9 \xE5");  // the exact page as it was
}

TEST(AccentBlind, Utf8TextIsFoldedCharacterByCharacter) {
    const CodePage& blind = CodePage::utf8().accentBlind();
    EXPECT_TRUE(blind.isUtf8());
    // An ill-formed byte stays U+FFFD; a combining accent alone is dropped.
    EXPECT_EQ(blind.lowerCase("\xC3\x89T\xC3\x89 \x80 \xCC\x81 \xC3"),
              "ete \xEF\xBF\xBD  \xEF\xBF\xBD");
    // A lone surrogate can be typed but never occurs, as without the fold.
    EXPECT_EQ(blind.lowerCaseQuery(QString(QChar(0xD800))),
              std::string(1, char(blind.unmatchable())));
    EXPECT_EQ(CodePage::utf8().lowerCase("\xC3\x89"), "\xC3\xA9");
}

}  // namespace
}  // namespace brindle
