// brindle-gen-catalogue N OUT_FILE [--seed S] [--small] [--utf8 [--non-ascii P]]
//
// Writes a realistic listing catalogue of exactly N file lines to OUT_FILE ("-" for stdout),
// through the listing writer, in US English and Windows-1252: volumes of music, photos,
// document backups, software and video discs, folders 1 to 5 deep, 5 to 40 files in a folder
// that holds files, sizes spread log-normally from 1 KB to 4 GB (VOB files, ISO images and large
// films reach 1,000,000,000 bytes and more), dates from 1995 to 2010 of which about 3% are
// exactly midnight, and about 1% of file names with Windows-1252 letters (é, ü, ñ, ß, Š, ...).
//
// The output depends only on N and the seed: the generator has its own PRNG (xoshiro256**
// seeded by splitmix64), draws every integer with its own arithmetic and uses no floating
// point, so every build on every platform writes the same bytes. Volumes are drawn one after
// the other and writing stops at the N-th file line, so with one seed a catalogue of K lines
// is the beginning of every longer one.
//
// Vocabulary planted for the benchmarks. Counts are hits with the default seed, of 1,000,000
// and of 10,000,000 file lines:
//
//   rare pair     "moonlight sonata" with --match 50 (both words): music tracks titled
//                 "Moonlight Sonata" and variants, about 1 file line in 2,900: 336 and 3,435.
//                 Each word also occurs alone ("Moonlight Serenade", "Sonata in A Minor"),
//                 about 1 line in 1,200 and 1 in 1,500, so lines with either word are
//                 1,849 and 18,551. Neither word occurs in a folder name.
//   common word   "jpg": photos, album covers (folder.jpg, cover.jpg) and scans, 9% to 10%
//                 of the file lines: 89,580 and 982,002. It occurs in no folder name, so
//                 grep's count of lines and brindle's count of hits agree.
//   no word       "zebra" occurs nowhere.
//   also          "live" (live albums: folder names, so whole albums match), "holiday" (photo
//                 events and documents), "jazz" (a genre folder), "2004", "mp3", "setup".
//
// --small writes small volumes only, a music CD, a photo disc and a backup in turn: the
// sample catalogue data/sample-catalogue.txt is `300 FILE --seed 166 --small`.
//
// --utf8 writes the same catalogue as a UTF-8 listing (the mark first, the same characters);
// --non-ascii P then puts a word of Japanese, Chinese, Cyrillic, Greek, Arabic or accented
// Latin letters in front of P percent of the file names (drawn from a generator of their own,
// so that everything else stays the same, the planted words too).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/locale_format.h"

namespace {

using std::int64_t;
using std::uint32_t;
using std::uint64_t;

// ---------------------------------------------------------------------------------------------
// Randomness

class Rng {
public:
    // The seed is a local copy that splitmix advances, so each state word comes from a different
    // step. The four steps start from different values and the mixing is reversible, so the words
    // all differ and the state cannot be all zero, whatever the seed, 0 included.
    explicit Rng(uint64_t seed) {
        for (uint64_t& w : s_) w = splitmix(seed);
    }

    // One step of xoshiro256**. The result and t are both taken from the old s_[1], so they must
    // be computed before the exclusive-ors change it. The order of those lines is part of the
    // algorithm: each uses words that the lines before it have already changed, and another order
    // would give another sequence for every seed.
    uint64_t next() {
        const uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // 0 <= result < n (multiply-shift; the bias is far below anything a catalogue shows).
    uint32_t below(uint32_t n) { return uint32_t(((next() >> 32) * n) >> 32); }
    // Needs lo <= hi. range(5, 24) asks below for one of 20 values, 0 to 19, and so gives 5 to 24.
    int range(int lo, int hi) { return lo + int(below(uint32_t(hi - lo + 1))); }  // inclusive
    // chance(3, 100) is true for the draws 0, 1 and 2 out of 0 to 99. It uses up one draw
    // whichever way it falls, so adding or removing a call shifts everything drawn after it.
    bool chance(uint32_t num, uint32_t den) { return below(den) < num; }

    // The array length is deduced from the argument, so each item has the same weight unless it is
    // listed twice. Adding, removing or moving an item changes what a given seed produces.
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(uint32_t(N))];
    }

private:
    // k must lie between 1 and 63, since a shift by 64 bits is undefined; next uses 7 and 45.
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    // Takes its state by reference and moves it on by a fixed odd step, so that repeated calls on
    // one variable give successive values. The arithmetic is meant to wrap at 64 bits.
    static uint64_t splitmix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The generator's whole state. All four words at zero would make next return zero for good.
    uint64_t s_[4];
};

// Sizes are drawn in sixteenths of a binary order of magnitude, bell-shaped around a centre:
// a log-normal shape without floating point. kPow16[k] = 2^(k/16) in 16.16 fixed point.
constexpr uint32_t kPow16[16] = {65536, 68438, 71468,  74632,  77936,  81386,  84990,  88752,
                                 92682, 96785, 101070, 105545, 110218, 115098, 120194, 125515};
// drawSize brings each result into the range from kMinSize to kMaxSize.
constexpr int64_t kMinSize = 1024;
constexpr int64_t kMaxSize = 4294967295;  // 4 GB

// centre and spread in sixteenths of log2(bytes): 16 * 20 is 1 MB.
int64_t drawSize(Rng& rng, int centre, int spread) {
    // The sum of three even draws is bell-shaped, with small and large sums rarer than middling
    // ones. With a spread of 16, w is 17 and the sum runs from 0 to 48.
    const uint32_t w = uint32_t(spread) + 1;
    const int sum = int(rng.below(w) + rng.below(w) + rng.below(w));  // 0 .. 3 * spread
    // Maps the sum onto centre - spread to centre + spread. With centre 320 and spread 16, a sum
    // of 36 gives 304 + 24 = 328.
    const int x = centre - spread + sum * 2 / 3;
    // The upper bits of x are the whole power of two and the low four bits the sixteenth. For x =
    // 328, e is 20 and the table index is 8, so the size is 92682 * 2^20 / 2^16 = 1,482,912 bytes.
    // The product needs 64 bits, since e can reach 32.
    const int e = x >> 4;
    int64_t size = int64_t((uint64_t(kPow16[x & 15]) << e) >> 16);
    // Neighbouring table entries lie about 4.4% apart, close to one part in 23. Without this only
    // sixteen sizes per power of two would occur; in the example up to 64,474 bytes are added.
    size += rng.below(uint32_t(size / 23 + 1));  // fill the gap to the next sixteenth
    // Sizes below the minimum become 1,024 to 1,535 bytes, which takes one more draw, rather than
    // all landing on the same number. Sizes above the maximum are simply cut to it.
    return size < kMinSize ? kMinSize + rng.below(512) : size > kMaxSize ? kMaxSize : size;
}
// Turns a power of two into the unit of drawSize's centre: log16(25) is 400 and stands for 32 MB.
// Centres between two powers are written as a sum or as a plain number.
constexpr int log16(int log2Bytes) { return log2Bytes * 16; }

// Days are counted from 1 January 1995; the catalogue spans 1995 to 2010.
constexpr int kDays = 16 * 365 + 4;

// Draws from firstDay to firstDay + spreadDays, both included, so a spread of 0 puts all files of
// a folder on one day. The day is passed on as a day of January 1995 however large it is, and
// fromParts has to carry it into later months and years.
brindle::DateTime drawDate(Rng& rng, int firstDay, int spreadDays) {
    int day = firstDay + int(rng.below(uint32_t(spreadDays) + 1));
    // A day past the end of 2010 is replaced by one drawn from the last 365 days, so that late
    // folders do not pile up on the final day.
    if (day >= kDays) day = kDays - 1 - int(rng.below(365));
    // A date without a time of day is midnight. This branch makes the catalogue's share of such
    // dates and returns before any draw for the time.
    if (rng.chance(3, 100)) return brindle::DateTime::fromParts(1995, 1, 1 + day);
    // Mostly daytime and evening, as people work and copy files.
    const int secs =
        rng.chance(85, 100) ? 7 * 3600 + int(rng.below(17 * 3600)) : int(rng.below(86400));
    // The first range starts at 07:00:00 and its 17 hours end at 23:59:59. Of 45,296 seconds this
    // makes 12 hours, 34 minutes and 56 seconds.
    return brindle::DateTime::fromParts(1995, 1, 1 + day, secs / 3600, secs / 60 % 60, secs % 60);
}
// Callers add a random offset to a start day and may pass the end of the span; such days count as
// the last one, which gives 2010.
int yearOfDay(int day) {
    if (day >= kDays) day = kDays - 1;
    return brindle::DateTime::fromParts(1995, 1, 1 + day).year();
}
// Unlike yearOfDay this does not limit the day, so the caller must pass one below kDays.
int monthOfDay(int day) { return brindle::DateTime::fromParts(1995, 1, 1 + day).month(); }

// ---------------------------------------------------------------------------------------------
// Vocabulary. Windows-1252 bytes are written as escapes; a hex escape followed by a letter
// that is a hex digit is split into two literals.

using Sv = std::string_view;

// The views point at string literals, which live as long as the program. The artist list must not
// be empty, because an artist is picked by an index below its size.
struct Genre {
    Sv name;
    std::vector<Sv> artists;
};

// Built at the first call and shared from then on. Nodes keep a genre as an index into this
// vector, and both the genre and the artist are drawn by position, so reordering the entries
// changes the output of every seed. Accented letters are single Windows-1252 bytes, converted
// later if the listing is UTF-8.
const std::vector<Genre>& genres() {
    static const std::vector<Genre> g = {
        {"Jazz",
         {"Miles Davis", "John Coltrane", "Bill Evans", "Thelonious Monk", "Chet Baker",
          "Dave Brubeck", "Ella Fitzgerald", "Charles Mingus", "Keith Jarrett", "Herbie Hancock",
          "Sonny Rollins", "Art Blakey", "Oscar Peterson"}},
        {"Blues",
         {"B.B. King", "Muddy Waters", "John Lee Hooker", "Howlin Wolf", "Etta James",
          "Stevie Ray Vaughan", "Albert King", "Buddy Guy"}},
        {"Rock",
         {"Led Zeppelin", "Pink Floyd", "The Rolling Stones", "Deep Purple", "Queen", "The Doors",
          "Dire Straits", "U2", "R.E.M.", "Pearl Jam", "Radiohead", "Nirvana", "Foo Fighters",
          "The Who", "Mot\xF6rhead"}},
        {"Pop",
         {"Madonna", "Michael Jackson", "ABBA", "Robbie Williams", "Kylie Minogue", "Beyonc\xE9",
          "Britney Spears", "George Michael", "Eurythmics", "Roxette"}},
        {"Classical",
         {"Berliner Philharmoniker", "Glenn Gould", "Yo-Yo Ma", "Anne-Sophie Mutter",
          "Vladimir Horowitz", "Academy of St Martin", "Wiener Symphoniker", "Martha Argerich"}},
        {"Soul",
         {"Aretha Franklin", "Marvin Gaye", "Otis Redding", "Al Green", "Sam Cooke",
          "Stevie Wonder", "Curtis Mayfield"}},
        {"Funk",
         {"James Brown", "Parliament", "Sly and the Family Stone", "Kool and the Gang",
          "Earth Wind and Fire"}},
        {"Reggae",
         {"Bob Marley", "Peter Tosh", "Jimmy Cliff", "Toots and the Maytals", "Burning Spear",
          "Steel Pulse"}},
        {"Country",
         {"Johnny Cash", "Dolly Parton", "Willie Nelson", "Emmylou Harris", "Hank Williams",
          "Patsy Cline"}},
        {"Electronic",
         {"Kraftwerk", "Daft Punk", "Massive Attack", "Portishead", "Moby", "The Chemical Brothers",
          "Underworld", "Air", "Bj\xF6rk"}},
        {"Folk",
         {"Bob Dylan", "Joni Mitchell", "Simon and Garfunkel", "Nick Drake", "Leonard Cohen",
          "Joan Baez", "Cat Stevens"}},
        {"Latin",
         {"Buena Vista Social Club", "Santana", "Gipsy Kings", "Juanes", "Tito Puente",
          "Celia Cruz", "Los Lobos"}},
        {"Metal",
         {"Metallica", "Iron Maiden", "Black Sabbath", "Judas Priest", "Slayer", "Megadeth"}},
        {"World",
         {"Ali Farka Toure", "Youssou N'Dour", "Cesaria Evora", "Sigur R\xF3s", "Ravi Shankar",
          "Fela Kuti"}},
        {"Soundtracks",
         {"Ennio Morricone", "John Williams", "Hans Zimmer", "Vangelis", "Howard Shore"}},
    };
    return g;
}

// These words and the nouns below make up album, track and film names through title(). A benchmark
// word added here would turn up in folder names as well and upset the counts stated at the top.
constexpr Sv kAdjectives[] = {
    "Blue",   "Silent",   "Golden", "Broken",  "Midnight", "Electric", "Lonely", "Wild",
    "Sweet",  "Dark",     "Little", "Crazy",   "Summer",   "Winter",   "Empty",  "Burning",
    "Frozen", "Velvet",   "Paper",  "Crystal", "Hidden",   "Lost",     "Last",   "First",
    "Black",  "Red",      "Green",  "White",   "Secret",   "Endless",  "Holy",   "Strange",
    "Tender", "Restless", "Heavy",  "Quiet",   "Distant",  "Falling",  "Rising", "Happy",
    "Easy",   "Cold",     "Lazy",   "Bitter",  "Silver",   "Early"};
constexpr Sv kNouns[] = {
    "Train",   "River",   "Heart",   "Road",   "Night",   "Rain",   "Sky",      "Fire",   "Dream",
    "Love",    "Street",  "City",    "Ocean",  "Star",    "Window", "Garden",   "Mirror", "Shadow",
    "Morning", "Highway", "Angel",   "Song",   "Thunder", "Island", "Mountain", "Letter", "Station",
    "Harbour", "Circus",  "Machine", "Bridge", "Desert",  "Forest", "Stone",    "Wind",   "Door",
    "Flower",  "Sun",     "Lady",    "Blues",  "Moon",    "Girl",   "Boy",      "Town",   "Rose",
    "Sea",     "Time",    "Day",     "Home",   "Waltz",   "Groove", "Walk",     "Dance",  "Feeling",
    "Memory",  "Horizon", "Echo",    "Smile"};
// Used for a small share of track and photo names. The bytes must stay Windows-1252, because
// upperCase and Catalogue::text both read them that way.
constexpr Sv kAccentedWords[] = {"Caf\xE9",
                                 "Se\xF1orita",
                                 "Stra\xDF"
                                 "e",
                                 "M\xFC"
                                 "nchen",
                                 "Fi\xE8vre",
                                 "R\xEAve",
                                 "Ni\xF1"
                                 "a",
                                 "Gr\xFC\xDF"
                                 "e",
                                 "\x8A"
                                 "koda",
                                 "Sm\xF8rrebr\xF8"
                                 "d",
                                 "Jalape\xF1o",
                                 "Fa\xE7"
                                 "ade",
                                 "Na\xEFve",
                                 "D\xE9j\xE0 Vu",
                                 "\x8A\xE1rka",
                                 "Z\xFCrich",
                                 "M\xE1laga",
                                 "K\xF6ln",
                                 "Malm\xF6",
                                 "S\xE3o Paulo",
                                 "Cura\xE7"
                                 "ao",
                                 "\xC5rhus",
                                 "Tr\xE4ume",
                                 "\xDC"
                                 "berall",
                                 "Ma\xF1"
                                 "ana",
                                 "Coraz\xF3n",
                                 "L'\xE9t\xE9",
                                 "Fr\xFC"
                                 "hling"};
constexpr Sv kVenues[] = {
    "the Fillmore",       "the Village Vanguard", "Royal Albert Hall", "Budokan",
    "Montreux",           "Carnegie Hall",        "Newport",           "the Olympia",
    "the Apollo",         "the Blue Note",        "Wembley",           "Red Rocks",
    "the Hollywood Bowl", "Ronnie Scott's"};
constexpr Sv kCities[] = {"Tokyo",      "Paris",     "Berlin",  "London",        "Chicago",
                          "New York",   "Stockholm", "Rome",    "Montreal",      "Amsterdam",
                          "Copenhagen", "Vienna",    "Hamburg", "San Francisco", "Antibes"};

// Titles that hold the benchmark words. Only music tracks use them.
constexpr Sv kPairTitles[] = {"Moonlight Sonata", "Moonlight Sonata (Adagio Sostenuto)",
                              "Piano Sonata No. 14 'Moonlight'", "Moonlight Sonata (Live)"};
// None of these holds "Sonata", so they add hits for "moonlight" alone and leave the number of
// pair hits untouched.
constexpr Sv kMoonlightTitles[] = {"Moonlight Serenade", "Moonlight Drive", "Moonlight Shadow",
                                   "Moonlight in Vermont", "Dancing in the Moonlight"};
// None of these holds "Moonlight". "Sonatina" does not contain "Sonata" either, so four of the
// five titles count as hits for that word.
constexpr Sv kSonataTitles[] = {"Sonata in A Minor", "Sonata for Violin and Piano",
                                "Trio Sonata No. 2", "Sonata in C Major", "Sonatina"};

// ---------------------------------------------------------------------------------------------
// Output

// Words put in front of names by --non-ascii.
constexpr Sv kNonAsciiWords[] = {
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",                      // 日本語
    "\xE9\x9F\xB3\xE6\xA5\xBD",                                  // 音楽
    "\xE5\x86\x99\xE7\x9C\x9F",                                  // 写真
    "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAD\x8C\xE6\x9B\xB2",          // 中文歌曲
    "\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0",          // Музыка
    "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE",                          // Фото
    "\xCE\x9C\xCE\xBF\xCF\x85\xCF\x83\xCE\xB9\xCE\xBA\xCE\xAE",  // Μουσική
    "\xD9\x85\xD9\x88\xD8\xB3\xD9\x8A\xD9\x82\xD9\x89",          // موسيقى
    "Caf\xC3\xA9 Cr\xC3\xA8me",                                  // Café Crème
    "\xC5\xBB\xC3\xB3\xC5\x82w",                                 // Żółw
};

// Collects the listing text in a buffer and writes it in blocks. For each folder the caller has to
// give the header, then the subfolder lines and their separator, then the files. Only files count
// towards the target. No destructor writes the rest of the buffer, so finish() must be called at
// the end or the last block is lost.
class Catalogue {
public:
    Catalogue(std::FILE* out, int64_t fileLines, bool utf8, uint64_t nonAsciiPercent, uint64_t seed)
        : out_(out),
          target_(fileLines),
          locale_(brindle::Locale::usEnglish()),
          codePage_(utf8 ? brindle::CodePage::utf8() : brindle::CodePage::defaultPage()),
          nonAsciiPercent_(nonAsciiPercent),
          nonAscii_(seed ^ 0x9E3779B97F4A7C15u) {
        // A block is written only after the buffer has passed kBlock, so the reserve has room for
        // the text that crosses the mark and normally spares a reallocation of the 8 MB buffer.
        buf_.reserve(kBlock + 4096);
        brindle::listing::appendFileStart(buf_, codePage_);
    }

    // The class does not refuse files beyond the target. Exactly N lines come out only because the
    // caller asks this before each file.
    bool full() const { return written_ >= target_; }
    int64_t written() const { return written_; }
    // Counts what write() has taken from the buffer, so the total is complete only after finish().
    int64_t bytes() const { return bytes_; }
    bool failed() const { return failed_; }

    // Each header counts as a folder, so a volume's root and folders without files are included in
    // the number reported at the end.
    void header(Sv volume, Sv directory) {
        brindle::listing::appendFolderHeader(buf_, text(volume), text(directory));
        ++folders_;
    }
    void subfolder(Sv name) { brindle::listing::appendSubfolderLine(buf_, text(name)); }
    void separator() { brindle::listing::appendSubfolderSeparator(buf_); }
    void file(Sv name, int64_t size, brindle::DateTime date) {
        std::string n = text(name);
        // The percentage is compared with a draw from 0 to 99, so 100 marks every name. The draws
        // come from nonAscii_ and not from the main generator, which keeps sizes, dates and the
        // rest of the names as they are without the option. The added words are UTF-8 already and
        // are put in after text() has converted the name; converting them again would garble them.
        if (nonAsciiPercent_ > 0 && nonAscii_.below(100) < nonAsciiPercent_)
            n = std::string(nonAscii_.pick(kNonAsciiWords)) + " " + n;
        brindle::listing::appendFileLine(buf_, n, size, date, locale_, codePage_);
        ++written_;
        // Only file lines trigger a write, so headers and subfolder lines may carry the buffer
        // some way past the block size.
        if (buf_.size() >= kBlock) write();
    }
    int64_t folders() const { return folders_; }

    // Reports a failure of any write so far, not just of this last one. The data may still sit in
    // the C library's buffer, so the caller has to check the flush or close too.
    bool finish() {
        write();
        return !failed_;
    }

private:
    static constexpr std::size_t kBlock = 8u << 20;

    // The vocabulary's Windows-1252 text in the catalogue's encoding.
    std::string text(Sv bytes) const {
        // For an 8-bit listing the bytes pass through unchanged. For UTF-8 they go through
        // Unicode: the single byte E9 of an e with acute accent becomes the two bytes C3 A9.
        if (!codePage_.isUtf8()) return std::string(bytes);
        return brindle::CodePage::defaultPage().toUnicode(bytes).toUtf8().toStdString();
    }

    // After one failed write nothing more is sent to the file, but the buffer is still emptied.
    // Generation can thus run to its end without the buffer growing, and the error is reported by
    // finish().
    void write() {
        if (!failed_ && !buf_.empty() &&
            std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size())
            failed_ = true;
        bytes_ += int64_t(buf_.size());
        buf_.clear();
    }

    std::FILE* out_;
    int64_t target_;
    int64_t written_ = 0, folders_ = 0, bytes_ = 0;
    bool failed_ = false;
    brindle::Locale locale_;
    const brindle::CodePage& codePage_;
    // From 0 to 100, and above 0 only with a UTF-8 listing; main checks both.
    const uint64_t nonAsciiPercent_;
    // Seeded from the same seed changed by a constant, so its sequence differs from the main
    // generator's but is repeatable as well.
    Rng nonAscii_;
    std::string buf_;
};

// ---------------------------------------------------------------------------------------------
// Folder trees. A volume is planned as a tree in memory (a block lists its subfolders before
// their own blocks), then written depth first.

enum class Role : std::uint8_t {
    // Volume roots and folders that only group others. Should such a folder have files, as the
    // root of a software disc can, Writer names them with rootFile.
    None,
    Album,
    Photos,
    Documents,
    Software,
    // This role and the ones below are named by videoFile, which Writer::makeFile reaches through
    // its default case. A new role ends up there too unless it gets a case of its own.
    DvdVideo,
    Films,
    Isos,
    HomeVideo,
    Tv
};

// One folder of a planned volume. It holds what is needed to make up its files but not the files
// themselves, which Writer draws only when it writes the folder. Several fields mean different
// things for different roles. Children are held by value, so a copy takes the whole subtree along,
// and a pointer to a child is good only until a sibling is added.
struct Node {
    std::string name;
    Role role = Role::None;
    // Files directly in this folder, without those of the children. For an album the extras are
    // included, and the tracks are what remains after taking them off.
    int files = 0;
    // Days since 1 January 1995. Together with spreadDays it gives drawDate the range of the
    // files' dates.
    int firstDay = 0;
    int spreadDays = 30;
    // Album (Software keeps its product name in artist, for files named after it)
    std::string artist;  // empty for a compilation: each track names its own
    std::string album;
    int genre = 0;
    int format = 0;  // the naming style of the tracks; DvdVideo: the number of title sets
    Sv extension = "mp3";
    unsigned extras = 0;  // album folder files besides the tracks, one bit each
    bool upper = false;   // names in capitals, as old rips and 8.3 copies have them
    bool live = false;
    // Photos
    int prefix = 0;       // the camera's file name prefix
    int firstNumber = 0;  // of the first photo; DvdVideo: the 1 GB parts of the main title
    bool renamed = false;
    // For photos this sets the typical file size, as pictures grow with the years.
    int year = 0;
    std::string event;
    std::vector<Node> children;
};

bool hasChild(const Node& n, Sv name) {
    for (const Node& c : n.children)
        if (c.name == name) return true;
    return false;
}

// name, or name with the first free number after it ("Movies 2") when a child has it.
std::string freeName(const Node& parent, const std::string& name) {
    std::string candidate = name;
    for (int k = 2; hasChild(parent, candidate); ++k) candidate = name + ' ' + std::to_string(k);
    return candidate;
}

// Adds child unless a sibling already has its name.
void addChild(Node& parent, Node&& child) {
    // A child with a taken name is dropped without notice. The volume planners take its files off
    // the budget before calling this, so a run of repeated names still brings their loops to an
    // end.
    if (!hasChild(parent, child.name)) parent.children.push_back(std::move(child));
}

// Pads but does not cut: 7 gives "07" and 123 gives "123".
std::string twoDigits(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}
// Pads with zeros to at least width digits, so digits(7, 3) is "007" while digits(1234, 3) stays
// "1234".
std::string digits(int n, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, n);
    return b;
}

// Works byte by byte on Windows-1252 text, so it must run before Catalogue::text turns a name into
// UTF-8. Accented small letters lie 32 above their capitals, apart from three that lie 16 above.
// F7 is the division sign and no letter, and the sharp s at DF has no capital in the code page, so
// both stay as they are.
void upperCase(std::string& s) {
    for (char& ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z')
            ch = char(c - 32);
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            ch = char(c - 32);  // Windows-1252
        else if (c == 0x9A || c == 0x9C || c == 0x9E)
            ch = char(c - 16);  // š œ ž
    }
}

// Four of the eight draws fall to the default, so half of the titles are a plain adjective and
// noun. The chained append calls run from left to right, so the words are drawn in the order in
// which they appear.
std::string title(Rng& rng) {
    std::string t;
    switch (rng.below(8)) {
        case 0:
            t.append("The ").append(rng.pick(kNouns));
            break;
        case 1:
            t.append(rng.pick(kNouns)).append(" of the ").append(rng.pick(kNouns));
            break;
        case 2:
            t.append(rng.pick(kAdjectives)).append(" ").append(rng.pick(kNouns)).append(" Blues");
            break;
        case 3:
            t.append(rng.pick(kNouns)).append(" ").append(rng.pick(kNouns));
            break;
        default:
            t.append(rng.pick(kAdjectives)).append(" ").append(rng.pick(kNouns));
            break;
    }
    return t;
}

// A music track title; the benchmark words enter here at their fixed rates.
std::string trackTitle(Rng& rng, bool accented) {
    // Of 6,000 values, 0 to 4 give a title with both benchmark words, 5 to 16 one with "Moonlight"
    // and 17 to 28 one from the sonata list. These tests come before the accented case so that
    // accents do not lower the planted rates. Changing the bounds or the 6,000 changes the hit
    // counts stated at the top. Of the other titles, the values 29 to 119 give the short "Intro"
    // and "Interlude".
    const uint32_t u = rng.below(6000);
    if (u < 5) return std::string(rng.pick(kPairTitles));
    if (u < 17) return std::string(rng.pick(kMoonlightTitles));
    if (u < 29) return std::string(rng.pick(kSonataTitles));
    if (accented)
        return std::string(rng.pick(kAccentedWords)) + " " + std::string(rng.pick(kNouns));
    if (u < 120) return rng.chance(1, 2) ? "Intro" : "Interlude";
    return title(rng);
}

// Returns the folder name and stores the bare title in album.album. It reads album.live and
// album.artist, so both must be set before the call.
std::string albumName(Rng& rng, Node& album, int year) {
    std::string a;
    if (album.live) {
        a = rng.chance(1, 2) ? "Live at " + std::string(rng.pick(kVenues))
                             : "Live in " + std::string(rng.pick(kCities));
    } else {
        switch (rng.below(10)) {
            case 0:
                a = "Greatest Hits";
                break;
            case 1:
                // An empty artist marks a compilation, which is named after its decade instead:
                // for 1987, 198 % 10 is 8 and gives "Hits of the 80s".
                a = album.artist.empty() ? "Hits of the " + std::to_string(year / 10 % 10) + "0s"
                                         : "The Best of " + album.artist;
                break;
            case 2:
                a = "Unplugged";
                break;
            default:
                a = title(rng);
                break;
        }
    }
    // Saved before the year is added, because the playlist file is named after the title alone.
    album.album = a;
    switch (rng.below(3)) {
        case 0:
            return a + " (" + std::to_string(year) + ")";
        case 1:
            return std::to_string(year) + " - " + a;
        default:
            return a;
    }
}

// An album folder, or one with CD1 and CD2 folders below it.
Node makeAlbum(Rng& rng, const std::string& artist, int genre, int ripDay) {
    Node n;
    n.role = Role::Album;
    n.artist = artist;
    n.genre = genre;
    // Must be drawn before albumName, which chooses a "Live at" or "Live in" name by it. Jazz
    // albums are live in 25% of cases, others in 10%.
    n.live = rng.chance(genres()[std::size_t(genre)].name == "Jazz" ? 25 : 10, 100);
    n.name = albumName(rng, n, rng.range(1955, 2008));
    n.firstDay = ripDay;
    // Nine albums in ten have all their files on one day; the files of the rest are spread over
    // 400 days.
    n.spreadDays = rng.chance(9, 10) ? 0 : 400;
    n.format = int(rng.below(6));
    // Cuts the draws from 0 to 99 into 90 for mp3, 5 for wma, 3 for ogg and 2 for flac.
    const uint32_t ext = rng.below(100);
    n.extension = ext < 90 ? "mp3" : ext < 95 ? "wma" : ext < 98 ? "ogg" : "flac";
    n.upper = rng.chance(5, 100);
    // Bit 0 is folder.jpg, bit 1 cover.jpg, bit 2 AlbumArtSmall.jpg, bit 3 the playlist and bit 4
    // Thumbs.db. The switch in albumFile relies on the same numbering. Each one is drawn on its
    // own, so an album may have none or all five.
    n.extras = (rng.chance(40, 100) ? 1u : 0u) | (rng.chance(25, 100) ? 2u : 0u) |
               (rng.chance(15, 100) ? 4u : 0u) | (rng.chance(30, 100) ? 8u : 0u) |
               (rng.chance(5, 100) ? 16u : 0u);
    if (rng.chance(8, 100)) {
        const int discs = rng.range(2, 3);
        // Copied while n has no children yet, so the disc folders do not contain discs themselves.
        // They inherit the artist, title, format and dates of the album.
        Node disc = n;
        disc.extras &= 8u;  // a playlist per disc; the pictures sit in the album folder
        for (int d = 1; d <= discs; ++d) {
            Node cd = disc;
            cd.name = "CD" + std::to_string(d);
            // The tracks plus the playlist if there is one. Writer takes the same bit count off
            // again to find the number of tracks.
            cd.files = rng.range(5, 20) + __builtin_popcount(cd.extras);
            n.children.push_back(std::move(cd));
        }
        n.files = 0;  // set below from the extras
    } else {
        n.files = rng.range(5, 24);
    }
    // An album with 12 tracks and extras of 9, that is bits 0 and 3, has 14 files. The parent of
    // CD folders starts from 0 and has its extras only, so Writer finds no tracks in it.
    n.files += __builtin_popcount(n.extras);
    // Happens only to the parent of CD folders when no extra was drawn; it then merely groups the
    // discs.
    if (n.files == 0) n.role = Role::None;
    return n;
}

// Makes one to five albums while the budget lasts and lowers the caller's budget by their files.
// The check comes before each album, so the last one may push the budget below zero: it is a rough
// size for the volume and no limit.
Node makeArtist(Rng& rng, const std::string& artist, int genre, int ripDay, int& budget) {
    Node n;
    n.name = artist;
    const int albums = rng.range(1, 5);
    for (int i = 0; i < albums && budget > 0; ++i) {
        Node a = makeAlbum(rng, artist, genre, ripDay + int(rng.below(200)));
        budget -= a.files;
        // The tracks of a set with several discs sit in its CD folders, so these have to be
        // counted as well.
        for (const Node& c : a.children) budget -= c.files;
        addChild(n, std::move(a));
    }
    return n;
}

// Adds artists and albums until the budget is used up. Everything goes below base, which is either
// the root or a single top folder that is attached at the end. Half of the volumes group their
// artists by genre, and the others put artists and compilations next to each other.
Node makeMusicVolume(Rng& rng, int budget, int firstDay) {
    Node root;
    Node* base = &root;
    Node top;
    if (rng.chance(3, 10)) {
        constexpr Sv kTops[] = {"MP3", "Music", "Audio", "My Music"};
        top.name = std::string(rng.pick(kTops));
        base = &top;
    }
    const auto& g = genres();
    const bool byGenre = rng.chance(1, 2);
    while (budget > 0) {
        const int genre = int(rng.below(uint32_t(g.size())));
        const auto& artists = g[std::size_t(genre)].artists;
        if (byGenre) {
            // Looked up afresh in every round, because adding a genre folder may move the others
            // in memory and leave an old pointer dangling.
            Node* gn = nullptr;
            for (Node& c : base->children)
                if (c.name == g[std::size_t(genre)].name) gn = &c;
            if (!gn) {
                Node fresh;
                fresh.name = std::string(g[std::size_t(genre)].name);
                base->children.push_back(std::move(fresh));
                gn = &base->children.back();
            }
            const std::string artist(artists[rng.below(uint32_t(artists.size()))]);
            // makeArtist lowers the budget itself through the reference. Testing the name first
            // means that no draws are spent on an artist who is already there.
            if (!hasChild(*gn, artist))
                gn->children.push_back(makeArtist(rng, artist, genre, firstDay, budget));
            else
                budget -= 5;  // keeps the loop finite when every name is taken
        } else if (rng.chance(1, 12)) {
            Node comp;
            comp.name = "Compilations";
            Node a = makeAlbum(rng, "", genre, firstDay);
            // The extra 5 make sure the budget shrinks even when the album folder has no files of
            // its own because its tracks are in CD folders.
            budget -= a.files + 5;
            if (!hasChild(*base, comp.name)) {
                comp.children.push_back(std::move(a));
                base->children.push_back(std::move(comp));
            } else {
                for (Node& c : base->children)
                    if (c.name == comp.name) addChild(c, std::move(a));
            }
        } else {
            const std::string artist(artists[rng.below(uint32_t(artists.size()))]);
            if (!hasChild(*base, artist))
                base->children.push_back(makeArtist(rng, artist, genre, firstDay, budget));
            else
                budget -= 5;
        }
    }
    // Has to come last: base points to top until here, and after the move top is an empty shell.
    if (base == &top) root.children.push_back(std::move(top));
    return root;
}

// "Holiday" is listed twice and so is drawn in 2 of 25 cases, which adds hits for that benchmark
// word. "Trip to" expects a place after it, which makePhotoFolder appends.
constexpr Sv kEvents[] = {"Holiday",
                          "Christmas",
                          "Birthday Anna",
                          "Wedding Tom and Lisa",
                          "Summer Holiday",
                          "Ski Trip",
                          "Easter",
                          "Garden",
                          "Zoo",
                          "Beach",
                          "Party",
                          "Graduation",
                          "New Year",
                          "Concert",
                          "Hiking",
                          "Baby",
                          "Kids",
                          "Trip to",
                          "Christening",
                          "Family",
                          "Camping",
                          "Birthday Max",
                          "Office Party",
                          "Autumn Walk",
                          "Holiday"};
constexpr Sv kPlaces[] = {"Mallorca", "Crete",    "Tuscany", "Provence",  "Norway",
                          "Scotland", "Ireland",  "Prague",  "Vienna",    "Florida",
                          "Thailand", "Paris",    "Rome",    "Barcelona", "Lake Garda",
                          "the Alps", "Cornwall", "Brittany"};

// Plans one event. day must lie below kDays and year must be the year of that day, since the
// folder name takes the year from one and the month from the other, as in "2003-07 Holiday Crete".
Node makePhotoFolder(Rng& rng, int year, int day) {
    Node n;
    n.role = Role::Photos;
    n.year = year;
    std::string event(rng.pick(kEvents));
    if (event == "Holiday" || event == "Summer Holiday" || event == "Trip to" ||
        event == "Ski Trip")
        event.append(" ").append(rng.pick(kPlaces));
    n.event = event;
    const brindle::DateTime start = brindle::DateTime::fromParts(1995, 1, 1 + day);
    n.name = std::to_string(year) + "-" + twoDigits(start.month());
    if (rng.chance(1, 2)) n.name.append("-").append(twoDigits(start.day()));
    n.name.append(" ").append(event);
    n.firstDay = day;
    // Half of the events take place on one day, the others over up to two weeks after it.
    n.spreadDays = rng.chance(1, 2) ? 0 : 14;
    n.prefix = int(rng.below(6));
    n.firstNumber = rng.range(1, 9000);
    n.renamed = rng.chance(8, 100);
    n.files = rng.range(5, 40);
    if (rng.chance(1, 8)) {  // a folder of the best ones, or the untouched originals
        // The copy is made while n has no children, so the subfolder has none. It keeps the event,
        // camera prefix and dates. Its numbers start further on: with 20 photos from number 100
        // the subfolder starts from 123.
        Node sub = n;
        sub.name = rng.chance(1, 2) ? "Best" : "Originals";
        sub.files = rng.range(5, 30);
        sub.firstNumber += n.files + 3;
        n.children.push_back(std::move(sub));
    }
    return n;
}

// Walks forward through time from firstDay and makes a folder per year with the events below it.
// It stops when the budget is used up or the span ends, so a volume that starts late may hold
// fewer photos than its budget.
Node makePhotoVolume(Rng& rng, int budget, int firstDay) {
    Node root;
    Node* base = &root;
    Node top;
    if (rng.chance(1, 2)) {
        constexpr Sv kTops[] = {"Photos", "Pictures", "My Pictures", "Digital Photos"};
        top.name = std::string(rng.pick(kTops));
        base = &top;
    }
    int day = firstDay;
    while (budget > 0 && day < kDays) {
        const int year = yearOfDay(day);
        const std::string yearName = std::to_string(year);
        if (!hasChild(*base, yearName)) {
            Node y;
            y.name = yearName;
            base->children.push_back(std::move(y));
        }
        // The last folder is the right one because the day only moves forward: a year's folder is
        // added at its first event, and no earlier year comes back.
        Node& y = base->children.back();
        Node f = makePhotoFolder(rng, year, day);
        budget -= f.files;
        for (const Node& c : f.children) budget -= c.files;
        addChild(y, std::move(f));
        // At least three days pass from one event to the next, so the loop ends even with a large
        // budget.
        day += rng.range(3, 40);
    }
    if (base == &top) root.children.push_back(std::move(top));
    return root;
}

constexpr Sv kDocTops[] = {"My Documents",   "Work",   "Private", "Projects", "Finance",
                           "Correspondence", "School", "Archive", "Desktop",  "Club"};
constexpr Sv kDocSubs[] = {"Reports", "Invoices", "Letters",   "Presentations", "Contracts",
                           "Minutes", "Drafts",   "Customers", "Meetings",      "Templates",
                           "Scans",   "Old",      "Insurance", "Bank",          "Car",
                           "House",   "Recipes",  "Travel"};
constexpr Sv kProjects[] = {"Alpha", "Phoenix", "Website", "Relaunch",  "Migration",
                            "Atlas", "Orion",   "Kitchen", "Extension", "Newsletter"};

// Plans a folder and, by calling itself, its subfolders down to depth 4. Top folders have few
// files but mostly have subfolders, while deeper ones have 5 to 40 files and subfolders in three
// cases out of ten. span must be at least 1.
Node makeDocFolder(Rng& rng, Sv name, int firstDay, int span, int depth) {
    Node n;
    n.name = std::string(name);
    n.role = Role::Documents;
    n.firstDay = firstDay;
    n.spreadDays = span;
    n.files = depth == 1 ? rng.range(0, 6) : rng.range(5, 40);
    if (depth < 4 && rng.chance(depth == 1 ? 9 : 3, 10)) {
        const int subs = rng.range(1, depth == 1 ? 6 : 3);
        for (int i = 0; i < subs; ++i) {
            std::string sub;
            // A name that starts with a digit is taken for a year, as the project and document
            // folder names all start with a letter.
            const bool inYear = !name.empty() && name[0] >= '0' && name[0] <= '9';
            switch (rng.below(4)) {
                case 0:
                    // Gives up this turn without trying another kind of name, so the folder may
                    // end up with fewer subfolders than drawn.
                    if (inYear) continue;  // no year folder inside a year folder
                    sub = std::to_string(yearOfDay(firstDay + int(rng.below(uint32_t(span)))));
                    break;
                case 1:
                    sub = "Project " + std::string(rng.pick(kProjects));
                    break;
                default:
                    sub = std::string(rng.pick(kDocSubs));
                    break;
            }
            // A repeated name is skipped before its subtree is planned, and the folder again gets
            // fewer subfolders.
            if (!hasChild(n, sub))
                n.children.push_back(makeDocFolder(rng, sub, firstDay, span, depth + 1));
        }
    }
    // Only a top folder can draw 0 files. Giving it some keeps it from being empty and also means
    // that each top folder lowers the budget of makeDocumentVolume, which its loop needs to end.
    if (n.files == 0 && n.children.empty()) n.files = 5;
    return n;
}

int countFiles(const Node& n) {
    int total = n.files;
    for (const Node& c : n.children) total += countFiles(c);
    return total;
}

Node makeDocumentVolume(Rng& rng, int budget, int firstDay, int span) {
    Node root;
    while (budget > 0) {
        Node top = makeDocFolder(rng, rng.pick(kDocTops), firstDay, span, 1);
        // There are only ten top names and a large backup needs more, so repeats are numbered,
        // "Work 2" after "Work", rather than dropped.
        top.name = freeName(root, top.name);
        // Takes off the whole subtree, so the last top folder may exceed the budget by a good
        // deal.
        budget -= countFiles(top);
        root.children.push_back(std::move(top));
    }
    return root;
}

constexpr Sv kProducts[] = {"Office 2000",
                            "Photoshop 7.0",
                            "WinZip 8.1",
                            "Nero 6",
                            "Acrobat Reader 5",
                            "DirectX 9.0c",
                            "Winamp 2.91",
                            "QuickTime 6",
                            "Java Runtime 1.4",
                            "Norton AntiVirus 2003",
                            "ICQ 2003b",
                            "Mozilla 1.7",
                            "OpenOffice 1.1",
                            "ZoneAlarm 5",
                            "VLC 0.8",
                            "7-Zip 4.42",
                            "nVidia Detonator 61.77",
                            "Realtek AC97",
                            "Visual Studio 6",
                            "Delphi 7",
                            "AutoCAD 2002",
                            "Paint Shop Pro 8",
                            "CorelDraw 11",
                            "Ad-Aware 6",
                            "Total Commander 6",
                            "PowerDVD 5",
                            "SimCity 3000",
                            "Age of Empires II",
                            "Half-Life",
                            "Civilization III",
                            "The Sims"};
constexpr Sv kSoftTops[] = {"Setup",     "Drivers", "Tools",   "Games",
                            "Utilities", "Updates", "Install", "Programs"};

// Plans a product's folder, or one of its subfolders when it calls itself with a name such as
// "Docs". The volume starts at depth 2 and folders at depth 4 get no subfolders, so there are at
// most two levels below the product.
Node makeSoftwareFolder(Rng& rng, Sv product, int firstDay, int depth) {
    Node n;
    n.name = std::string(product);
    n.role = Role::Software;
    n.artist = std::string(product);  // the product name, for its own files
    n.firstDay = firstDay;
    n.spreadDays = rng.chance(1, 2) ? 0 : 60;
    n.upper = rng.chance(3, 10);
    n.files = rng.range(5, 35);
    if (depth < 4 && rng.chance(1, 4)) {
        constexpr Sv kSubs[] = {"Disk1", "Disk2",   "Docs",   "Win98", "WinXP",
                                "Data",  "Support", "Redist", "Help",  "Lang"};
        const int subs = rng.range(1, 3);
        for (int i = 0; i < subs; ++i) {
            Node c = makeSoftwareFolder(rng, rng.pick(kSubs), firstDay, depth + 1);
            // The call above stored the subfolder's own name as the product. This puts the
            // parent's name back, so that files in "Disk1" are still named after the product.
            c.artist = n.artist;
            addChild(n, std::move(c));
        }
    }
    return n;
}

Node makeSoftwareVolume(Rng& rng, int budget, int firstDay) {
    Node root;
    Node* base = &root;
    const bool grouped = rng.chance(1, 2);
    while (budget > 0) {
        if (grouped) {
            const std::string topName(rng.pick(kSoftTops));
            if (!hasChild(root, topName)) {
                Node t;
                t.name = topName;
                root.children.push_back(std::move(t));
            }
            // Searched again in each round, because adding a top folder can move the others and
            // make the old base invalid. Without grouping base stays at the root.
            for (Node& c : root.children)
                if (c.name == topName) base = &c;
        }
        Node p = makeSoftwareFolder(rng, rng.pick(kProducts), firstDay + int(rng.below(300)), 2);
        // The product's files plus 3 are taken off even if addChild then drops the folder for its
        // name, so the loop ends when all names are used.
        budget -= countFiles(p) + 3;
        addChild(*base, std::move(p));
    }
    root.firstDay = firstDay;
    // Five files match the five names in rootFile, so each appears once. The root keeps the role
    // None, which is what sends its files there.
    root.files = rng.chance(1, 2) ? 5 : 0;  // autorun.inf and friends
    return root;
}

// Plans either one DVD-Video disc, whose size follows from its title sets and not from the budget,
// or a disc with folders of films, disc images, home videos and series.
Node makeVideoVolume(Rng& rng, int budget, int firstDay) {
    Node root;
    root.firstDay = firstDay;
    if (rng.chance(1, 3)) {  // a DVD-Video disc
        Node v;
        v.name = "VIDEO_TS";
        v.role = Role::DvdVideo;
        v.format = rng.range(1, 3);       // title sets
        v.firstNumber = rng.range(2, 5);  // VOB parts of the main title
        // Three VIDEO_TS files, three files for each title set and the parts of the main title.
        // With 2 sets and 4 parts that is 3 + 6 + 4 = 13. videoFile walks through the same layout
        // by index, so the two must be changed together.
        v.files = 3 + 3 * v.format + v.firstNumber;
        v.firstDay = firstDay;
        v.spreadDays = 0;
        // Has no files and yields just a header in the listing.
        Node a;
        a.name = "AUDIO_TS";
        root.children.push_back(std::move(a));
        root.children.push_back(std::move(v));
        return root;
    }
    constexpr Sv kTops[] = {"Movies", "ISO", "Home Videos", "TV"};
    constexpr Role kRoles[] = {Role::Films, Role::Isos, Role::HomeVideo, Role::Tv};
    while (budget > 0) {
        // One draw selects both the folder name and the role, so the two arrays above must keep
        // the same order.
        const uint32_t k = rng.below(4);
        Node n;
        n.name = std::string(kTops[k]);
        n.role = kRoles[k];
        n.files = rng.range(5, 25);
        n.firstDay = firstDay;
        n.spreadDays = 300;
        budget -= n.files;
        n.name = freeName(root, n.name);
        root.children.push_back(std::move(n));
    }
    return root;
}

// ---------------------------------------------------------------------------------------------
// File names and sizes

struct File {
    std::string name;
    int64_t size = 0;
};

// Index 0 to tracks - 1 are tracks and the rest are the extras that are present. tracks must be
// n.files less the number of bits set in extras, or the extras would be named wrongly.
File albumFile(Rng& rng, const Node& n, int index, int tracks) {
    File f;
    if (index < tracks) {
        // Some artists' names have accents too: together about 1% of the tracks.
        const bool accented = rng.chance(1, 300);
        const std::string t = trackTitle(rng, accented);
        // A compilation has no artist, so each track draws one from the album's genre.
        const std::string artist = n.artist.empty() ? std::string([&]() -> Sv {
            const auto& a = genres()[std::size_t(n.genre)].artists;
            return a[rng.below(uint32_t(a.size()))];
        }())
                                                    : n.artist;
        const std::string num = twoDigits(index + 1);
        switch (n.format) {
            case 0:
            case 1:
                f.name = num + " - " + artist + " - " + t;
                break;
            case 2:
                f.name = num + " " + t;
                break;
            case 3:
                f.name = num + " - " + t;
                break;
            case 4:
                f.name = artist + " - " + t;
                break;
            default:
                f.name = num + ". " + t;
                break;
        }
        // Two out of three tracks on a live album say so in their names; on the others only the
        // folder name shows it.
        if (n.live && !rng.chance(1, 3)) f.name += " (Live)";
        f.name.append(".").append(n.extension);
        // In sixteenths of a power of two: 400 is 32 MB for flac, 344 is about 3 MB for wma, and
        // 358 is about 5.4 MB for mp3 and ogg.
        const int centre = n.extension == "flac" ? log16(25) : n.extension == "wma" ? 344 : 358;
        f.size = drawSize(rng, centre, 16);
        // Done after the extension is added, so that becomes a capital one too. The extras below
        // keep their usual spelling.
        if (n.upper) upperCase(f.name);
        return f;
    }
    // The extras, in bit order.
    int k = index - tracks;
    unsigned bit = 0;
    // Finds the set bit number k, counting from 0. With extras of 9 and k = 1, bit 0 only brings k
    // down to 0, bits 1 and 2 are not set, and bit 3 is found, which is the playlist.
    for (unsigned b = 0; b < 5; ++b) {
        if (n.extras & (1u << b)) {
            if (k-- == 0) {
                bit = b;
                break;
            }
        }
    }
    switch (bit) {
        case 0:
            f.name = "folder.jpg";
            f.size = drawSize(rng, 272, 20);
            break;
        case 1:
            f.name = "cover.jpg";
            f.size = drawSize(rng, 280, 24);
            break;
        case 2:
            f.name = "AlbumArtSmall.jpg";
            f.size = drawSize(rng, 192, 12);
            break;
        case 3:
            // Uses the title without the year that the folder name may carry.
            f.name = (n.artist.empty() ? std::string("Various Artists") : n.artist) + " - " +
                     n.album + ".m3u";
            f.size = drawSize(rng, 170, 12);
            break;
        default:
            f.name = "Thumbs.db";
            f.size = drawSize(rng, 240, 24);
            break;
    }
    return f;
}

// Makes one photo and moves number on, which the caller keeps for the whole folder. A retry for a
// taken name moves it on again, so that leaves a gap as well.
File photoFile(Rng& rng, const Node& n, int index, int& number) {
    File f;
    // Depends on the folder's first number and so is settled once per folder. Since that is the
    // last index, the thumbnail file follows all photos.
    if (index == n.files - 1 && n.firstNumber % 4 == 0) {
        f.name = "Thumbs.db";
        f.size = drawSize(rng, 256, 24);
        return f;
    }
    number += rng.chance(1, 10) ? rng.range(2, 4) : 1;  // deleted shots leave gaps
    // Typical sizes are about 185 KB before 2000, about 740 KB up to 2003 and 2 MB from 2004 on.
    const int centre = n.year < 2000 ? 280 : n.year < 2004 ? 312 : 336;
    f.size = drawSize(rng, centre, 16);
    // This and the renamed case below number files by their position in the folder and not by the
    // camera's counter, which has moved on all the same.
    if (rng.chance(1, 100)) {
        f.name = std::string(rng.pick(kAccentedWords)) + " " + digits(index + 1, 3) + ".jpg";
        return f;
    }
    if (n.renamed) {
        f.name = n.event + " " + digits(index + 1, 3) + ".jpg";
        return f;
    }
    // Some shots are short films. They share the camera's counter, and the photo size drawn above
    // is replaced by one around 16 MB.
    if (rng.chance(4, 100)) {
        f.name = (n.prefix % 2 ? "MOV0" : "MVI_") + digits(number % 10000, 4) + ".AVI";
        f.size = drawSize(rng, log16(24), 24);
        return f;
    }
    // The prefix is fixed for the folder, so its photos look as if they came from one camera.
    // Number 123 becomes IMG_0123 with prefix 0 and P1000123 with prefix 3.
    switch (n.prefix) {
        case 0:
            f.name = "IMG_" + digits(number % 10000, 4);
            break;
        case 1:
            f.name = "DSC0" + digits(number % 10000, 4);
            break;
        case 2:
            f.name = "DSCN" + digits(number % 10000, 4);
            break;
        case 3:
            f.name = "P10" + digits(number % 100000, 5);
            break;
        case 4:
            f.name = "PICT" + digits(number % 10000, 4);
            break;
        default:
            f.name = "DSCF" + digits(number % 10000, 4);
            break;
    }
    // One folder-wide choice again: the first number ends in 0 for one event folder in ten, and
    // its photos then have a small extension.
    f.name += n.firstNumber % 10 == 0 ? ".jpg" : ".JPG";
    return f;
}

constexpr Sv kTopics[] = {"Marketing", "Sales",           "Budget",         "Website",
                          "Training",  "Strategy",        "Quality",        "Logistics",
                          "Personnel", "Customer Survey", "Product Launch", "Annual Meeting",
                          "Safety",    "Research"};
constexpr Sv kOrgs[] = {
    "Bank",         "Insurance",  "City Council",     "Landlord",      "Tax Office",
    "Smith and Co", "Miller Ltd", "Harbour Trust",    "Phone Company", "Garage",
    "School",       "Dentist",    "Electricity Board"};
constexpr Sv kPeople[] = {"Anna",  "Tom",     "Lisa",  "Peter", "Maria", "John",
                          "Sarah", "Michael", "Julia", "David", "Laura", "Frank"};
constexpr Sv kAccentedDocs[] = {"R\xE9sum\xE9",
                                "Pr\xE4sentation M\xFCller",
                                "Stra\xDF"
                                "enkarte",
                                "Se\xF1or Garc\xED"
                                "a",
                                "Caf\xE9 Rechnung",
                                "\x8A"
                                "koda Service",
                                "\xDC"
                                "bersicht",
                                "B\xFC"
                                "rgerb\xFCro",
                                "Fran\xE7ois Dupr\xE9"};

// Documents do not depend on their index, so the same name can come up twice in a folder; Writer
// then draws again or adds a number.
File documentFile(Rng& rng, const Node& n) {
    File f;
    // Drawn from the folder's dates but apart from the file's own date, so a name may say 2003
    // while the file is dated 2004.
    const int year = yearOfDay(n.firstDay + int(rng.below(uint32_t(n.spreadDays) + 1)));
    const std::string y = std::to_string(year);
    if (rng.chance(1, 100)) {
        constexpr Sv kExt[] = {".doc", ".pdf", ".xls", ".txt"};
        f.name = std::string(rng.pick(kAccentedDocs)) + " " + y + std::string(rng.pick(kExt));
        f.size = drawSize(rng, 272, 40);
        return f;
    }
    // The 25 numbered cases and the default are equally likely. Cases that break share the size
    // drawn at the end, from about 23 KB to 740 KB. Scans, archives, text files and bitmaps draw a
    // size of their own and return.
    switch (rng.below(26)) {
        case 0:
            f.name = "Report Q" + std::to_string(rng.range(1, 4)) + " " + y + ".doc";
            break;
        case 1:
            f.name = "Invoice " + y + "-" + digits(rng.range(1, 400), 3) + ".pdf";
            break;
        case 2:
            f.name = "Budget " + y + ".xls";
            break;
        case 3:
            f.name = "Letter to " + std::string(rng.pick(kOrgs)) + ".doc";
            break;
        // Days stop at 28 so that the date exists in every month.
        case 4:
            f.name = "Minutes " + y + "-" + twoDigits(rng.range(1, 12)) + "-" +
                     twoDigits(rng.range(1, 28)) + ".doc";
            break;
        case 5:
            f.name = std::string(rng.pick(kTopics)) + " Presentation.ppt";
            break;
        case 6:
            f.name = "Contract " + std::string(rng.pick(kOrgs)) + ".pdf";
            break;
        case 7:
            f.name = "Timesheet week " + twoDigits(rng.range(1, 52)) + ".xls";
            break;
        case 8:
            f.name = "Meeting agenda " + twoDigits(rng.range(1, 12)) + "-" +
                     twoDigits(rng.range(1, 28)) + ".doc";
            break;
        case 9:
            f.name = std::string(rng.pick(kTopics)) + " draft v" + std::to_string(rng.range(1, 9)) +
                     ".doc";
            break;
        case 10: {
            constexpr Sv kTxt[] = {"notes.txt",         "todo.txt",          "readme.txt",
                                   "Phone numbers.txt", "Shopping list.txt", "passwords old.txt",
                                   "ideas.txt"};
            f.name = std::string(rng.pick(kTxt));
            f.size = drawSize(rng, 192, 32);
            return f;
        }
        // Adds to the hits for "jpg" from outside the photo and music folders, so its weight
        // affects the benchmark count stated at the top.
        case 11:
            f.name = "Scan" + digits(rng.range(1, 9999), 4) + ".jpg";
            f.size = drawSize(rng, 300, 24);
            return f;
        case 12:
            f.name = rng.chance(1, 2) ? "Holiday booking " + y + ".pdf" : "Holiday plans.doc";
            break;
        case 13:
            f.name = "Tax return " + y + ".pdf";
            break;
        case 14:
            f.name = "Bank statement " + y + "-" + twoDigits(rng.range(1, 12)) + ".pdf";
            break;
        case 15:
            f.name = "Insurance " + std::string(rng.pick(kOrgs)) + ".pdf";
            break;
        // Archives vary far more than documents, from about 1 MB to 64 MB around a centre of 8 MB.
        case 16:
            f.name = std::string(rng.pick(kTopics)) + " backup " + y + ".zip";
            f.size = drawSize(rng, log16(23), 48);
            return f;
        case 17:
            f.name = "CV " + std::string(rng.pick(kPeople)) + ".doc";
            break;
        case 18:
            f.name = "Thesis chapter " + std::to_string(rng.range(1, 12)) + ".doc";
            break;
        case 19:
            f.name = "Address list " + y + ".xls";
            break;
        case 20:
            f.name = std::string(rng.pick(kTopics)) + " " + y + ".xls";
            break;
        case 21:
            f.name = "Birthday invitation " + std::string(rng.pick(kPeople)) + ".doc";
            break;
        case 22:
            f.name = "Offer " + std::string(rng.pick(kOrgs)) + " " + y + ".pdf";
            break;
        case 23:
            f.name = std::string(rng.pick(kTopics)) + " " + std::string(rng.pick(kNouns)) + ".doc";
            break;
        case 24:
            f.name = "Recipe " + std::string(rng.pick(kAdjectives)) + " " +
                     std::string(rng.pick(kNouns)) + ".doc";
            break;
        default:
            f.name = "Photo " + std::string(rng.pick(kPeople)) + ".bmp";
            f.size = drawSize(rng, 336, 24);
            return f;
    }
    f.size = drawSize(rng, 272, 40);
    return f;
}

File softwareFile(Rng& rng, const Node& n) {
    // A usual file name with the centre and spread that drawSize takes, in sixteenths of a power
    // of two.
    struct Kind {
        Sv name;
        int centre, spread;
    };
    static constexpr Kind kFiles[] = {
        {"setup.exe", 304, 48},         {"setup.ini", 176, 16},
        {"readme.txt", 208, 32},        {"license.txt", 192, 16},
        {"data1.cab", log16(24), 48},   {"data1.hdr", 240, 32},
        {"data2.cab", log16(24), 48},   {"ikernel.ex_", 304, 8},
        {"layout.bin", 176, 8},         {"autorun.inf", 162, 4},
        {"_setup.dll", 256, 16},        {"instmsi.exe", 320, 8},
        {"mfc42.dll", 320, 8},          {"msvcrt.dll", 304, 8},
        {"uninst.exe", 256, 16},        {"install.log", 208, 32},
        {"setup.bmp", 256, 16},         {"os.dat", 168, 4},
        {"setup.lid", 164, 4},          {"setup.inx", 272, 16},
        {"corecomp.ini", 168, 4},       {"update.exe", 320, 32},
        {"changes.txt", 208, 32},       {"vcredist.exe", log16(22), 8},
        {"dotnetfx.exe", log16(24), 4}, {"oem.inf", 184, 16},
        {"driver.sys", 256, 32},        {"manual.pdf", 336, 32},
        {"patch.exe", 304, 32},         {"config.dat", 208, 32}};
    File f;
    // Of 100 draws, 1 gives an accented text file, 19 a file named after the product, 10 a further
    // cabinet file and 70 a name from the table.
    const uint32_t u = rng.below(100);
    if (u < 1) {
        f.name = std::string(rng.pick(kAccentedDocs)) + ".txt";
        f.size = drawSize(rng, 200, 24);
        return f;
    }
    if (u < 20) {
        // A file named after the product: "Nero 6.exe", "Nero 6.chm", ...
        constexpr Sv kExt[] = {".exe", ".chm", ".hlp", ".msi", ".dll", " Manual.pdf"};
        std::string base = n.artist;
        // Half of the time only the first word of the product name is used, as files often leave
        // out the version. A name without a space stays whole.
        const std::size_t space = base.find(' ');
        if (space != std::string::npos && rng.chance(1, 2)) base.resize(space);
        f.name = base + std::string(rng.pick(kExt));
        f.size = drawSize(rng, 320, 48);
    } else if (u < 30) {
        // Starts at 3 because data1.cab and data2.cab are in the table.
        f.name = "data" + std::to_string(rng.range(3, 19)) + ".cab";
        f.size = drawSize(rng, log16(24), 32);
    } else {
        const Kind& k = rng.pick(kFiles);
        f.name = std::string(k.name);
        f.size = drawSize(rng, k.centre, k.spread);
    }
    // The accented text files have returned by now and keep their small letters.
    if (n.upper) upperCase(f.name);
    return f;
}

File videoFile(Rng& rng, const Node& n, int index) {
    File f;
    switch (n.role) {
        case Role::DvdVideo: {
            // VIDEO_TS.{IFO,BUP,VOB}, then per title set VTS_nn_0.{IFO,BUP,VOB} and the main
            // title's 1 GB parts.
            if (index < 3) {
                constexpr Sv kExt[] = {".IFO", ".BUP", ".VOB"};
                f.name = "VIDEO_TS" + std::string(kExt[index]);
                f.size = index == 2 ? drawSize(rng, log16(18), 16) : drawSize(rng, 208, 8);
                return f;
            }
            // Steps through the title sets until the index falls into one. With 2 sets and 4
            // parts, index 9 gives k = 6, which lies within the 7 files of the first set and is
            // VTS_01_4.VOB. Index 10 gives k = 7, which becomes 0 in the second set and is
            // VTS_02_0.IFO.
            int k = index - 3;
            const int parts = n.firstNumber;
            for (int ts = 1; ts <= n.format; ++ts) {
                // Only the first title set holds the main title and has parts; each of the others
                // has just its three base files.
                const int inSet = 3 + (ts == 1 ? parts : 0);
                if (k < inSet) {
                    const std::string prefix = "VTS_" + twoDigits(ts) + "_";
                    if (k < 3) {
                        constexpr Sv kExt[] = {"0.IFO", "0.BUP", "0.VOB"};
                        f.name = prefix + std::string(kExt[k]);
                        f.size = k == 2 ? drawSize(rng, log16(20), 32) : drawSize(rng, 224, 16);
                    } else {
                        f.name = prefix + std::to_string(k - 2) + ".VOB";
                        // All parts but the last have the full size of nearly 1 GB, and the last
                        // holds a drawn remainder.
                        f.size = k - 2 < parts ? 1073709056 : drawSize(rng, log16(28), 24);
                    }
                    return f;
                }
                k -= inSet;
            }
            f.name = "VTS_0" + std::to_string(n.format) + "_1.VOB";
            f.size = drawSize(rng, log16(26), 32);
            return f;
        }
        case Role::Films:
            f.name = title(rng);
            // The disc number alternates with the index, but the title is drawn anew each time, so
            // CD1 and CD2 do not belong to the same film.
            if (rng.chance(1, 4)) f.name += " CD" + std::to_string(index % 2 + 1);
            f.name += " (" + std::to_string(rng.range(1960, 2009)) + ").avi";
            // One film in five is around 1.5 GB, the others around 700 MB. These, the disc images
            // and the DVD parts supply the sizes of ten digits.
            f.size = rng.chance(1, 5) ? drawSize(rng, log16(30) + 8, 8)
                                      : drawSize(rng, log16(29) + 6, 6);
            return f;
        case Role::Isos: {
            f.name = std::string(rng.pick(kProducts)) + (rng.chance(1, 3) ? " DVD.iso" : ".iso");
            // A third are large images around 3.9 GB, where drawSize cuts what passes its maximum.
            // The draw is separate from the one for the name, so a "DVD" image can be a small one.
            f.size = rng.chance(1, 3) ? drawSize(rng, log16(32) - 2, 12)
                                      : drawSize(rng, log16(29) + 5, 8);
            return f;
        }
        case Role::HomeVideo: {
            const int year = yearOfDay(n.firstDay + int(rng.below(300)));
            f.name = std::to_string(year) + "-" + twoDigits(rng.range(1, 12)) + " " +
                     std::string(rng.pick(kEvents)) + ".mpg";
            f.size = drawSize(rng, log16(27), 32);
            return f;
        }
        // Episodes of a series, around 225 MB each.
        default:
            f.name = title(rng) + " S0" + std::to_string(rng.range(1, 9)) + "E" +
                     twoDigits(rng.range(1, 24)) + ".avi";
            f.size = drawSize(rng, log16(28) - 4, 8);
            return f;
    }
}

// The root of a software disc holds the autorun files.
File rootFile(Rng& rng, int index) {
    constexpr Sv kRoot[] = {"autorun.inf", "readme.txt", "setup.exe", "autorun.exe", "icon.ico"};
    File f;
    // The remainder keeps the index inside the array whatever number of files the node asks for.
    f.name = std::string(kRoot[index % 5]);
    f.size = drawSize(rng, 200, 32);
    return f;
}

bool takenName(const std::vector<File>& files, Sv name) {
    for (const File& f : files)
        if (f.name == name) return true;
    return false;
}

// Turns a planned tree into listing lines. It draws the files of a folder just before writing
// them, from the same generator that planned the tree, so the order of its steps is part of what a
// seed means. It keeps references only, so the generator and the catalogue must outlive it.
class Writer {
public:
    Writer(Rng& rng, Catalogue& out) : rng_(rng), out_(out) {}

    // The root's path is a single backslash, and writeFolder ends each path with one, so a child's
    // path is made by adding its name and another backslash.
    void volume(const std::string& volumeName, const Node& root) {
        volume_ = volumeName;
        writeFolder(root, "\\");
    }

private:
    void writeFolder(const Node& n, const std::string& path) {
        // Keeps a header from appearing after the last file line. When the target is reached
        // inside a volume, folders already listed as subfolders may therefore have no block of
        // their own.
        if (out_.full()) return;
        out_.header(volume_, path);
        for (const Node& c : n.children) out_.subfolder(c.name);
        if (!n.children.empty()) out_.separator();
        // The list is shared by all levels of the recursion to reuse its memory. A child clears
        // it, so this folder's files must be written before the recursion below begins.
        files_.clear();
        int photoNumber = n.firstNumber;
        // Only albums have extras; for all other roles this is simply the number of files.
        const int tracks = n.files - __builtin_popcount(n.extras);
        for (int i = 0; i < n.files; ++i) {
            File f;
            // Draws up to four names before accepting a repeat. The limit matters for folders with
            // a small choice of names, where a free one might take long to turn up or not exist.
            for (int attempt = 0; attempt < 4; ++attempt) {
                f = makeFile(n, i, tracks, photoNumber);
                if (!takenName(files_, f.name)) break;
            }
            if (takenName(files_, f.name)) {
                const std::size_t dot = f.name.rfind('.');
                // The position goes in front of the extension: a third file that is still called
                // notes.txt becomes "notes (3).txt".
                f.name.insert(dot == std::string::npos ? f.name.size() : dot,
                              " (" + std::to_string(i + 1) + ")");
            }
            files_.push_back(std::move(f));
        }
        // Dates are drawn only now, one for each line written. All names of the folder come first,
        // so stopping at the target does not alter the lines before it, and a shorter catalogue is
        // the beginning of a longer one.
        for (const File& f : files_) {
            if (out_.full()) return;
            out_.file(f.name, f.size, drawDate(rng_, n.firstDay, n.spreadDays));
        }
        for (const Node& c : n.children) writeFolder(c, path + c.name + "\\");
    }

    File makeFile(const Node& n, int i, int tracks, int& photoNumber) {
        switch (n.role) {
            case Role::Album:
                return albumFile(rng_, n, i, tracks);
            case Role::Photos:
                return photoFile(rng_, n, i, photoNumber);
            case Role::Documents:
                return documentFile(rng_, n);
            case Role::Software:
                return softwareFile(rng_, n);
            case Role::None:
                return rootFile(rng_, i);
            default:
                return videoFile(rng_, n, i);
        }
    }

    Rng& rng_;
    Catalogue& out_;
    std::string volume_;
    std::vector<File> files_;
};

// ---------------------------------------------------------------------------------------------

// small: a sample of small volumes, a music CD, a photo disc and a backup in turn.
void generate(Rng& rng, Catalogue& out, bool small) {
    Writer writer(rng, out);
    int music = 0, photos = 0, software = 0, video = 0;
    // How many backups have had each name so far, kept over the whole catalogue.
    std::map<std::string, int> backups;
    for (int v = 0; !out.full(); ++v) {
        // Weights per volume, chosen so that file lines fall about 45% music, 30% documents,
        // 12% software, 7% photos and 4% video.
        uint32_t kind = rng.below(1000);
        // Replaces the drawn kind with 0, 560 or 600, which fall into the music, photo and backup
        // ranges below. The draw above is made in either case.
        if (small) kind = v % 3 == 0 ? 0 : v % 3 == 1 ? 560 : 600;
        // Leaves at least 400 days before the end of the span for the dates that are spread out
        // from here.
        const int firstDay = int(rng.below(kDays - 400));
        Node root;
        std::string name;
        if (kind < 555) {
            // The chance is on the left so that its draw is made even for small catalogues, where
            // the result is then ignored.
            const bool dvd = rng.chance(3, 10) && !small;
            root = makeMusicVolume(rng, dvd ? rng.range(800, 1500) : rng.range(120, 220), firstDay);
            // Both kinds of music volume share one counter, so a number is not used twice and the
            // volume names stay unique.
            name = (dvd ? "MP3 DVD " : "MP3 Collection ") + digits(++music, 3);
        } else if (kind < 580) {
            root = makePhotoVolume(rng, small ? rng.range(60, 90) : rng.range(300, 3000), firstDay);
            name = "Photos Disc " + twoDigits(++photos);
        } else if (kind < 620) {
            // The documents of a backup span up to two years before the day it was made.
            const int span = rng.range(200, 700);
            // docsFrom is at most kDays - span - 1, so the backup day is at most the last day of
            // the span, as monthOfDay requires.
            const int docsFrom = int(rng.below(uint32_t(kDays - span)));
            const int backupDay = docsFrom + span;
            root = makeDocumentVolume(rng, small ? rng.range(60, 90) : rng.range(1000, 8000),
                                      docsFrom, span);
            name = "Backup " + std::to_string(yearOfDay(backupDay)) + "-" +
                   twoDigits(monthOfDay(backupDay));
            // Two backups in one month get "(2)", "(3)", ... as their volume names are unique.
            const int same = ++backups[name];
            if (same > 1) name.append(" (").append(std::to_string(same)).append(")");
        } else if (kind < 720) {
            root = makeSoftwareVolume(rng, rng.range(100, 1500), firstDay);
            name = "Software CD " + twoDigits(++software);
        } else {
            root = makeVideoVolume(rng, rng.range(10, 200), firstDay);
            name = (rng.chance(1, 2) ? "Movies DVD " : "Video Archive ") + digits(++video, 3);
        }
        // The volume is planned in full even if only its first lines still fit; the writer stops
        // at the target and the loop condition then ends the run.
        writer.volume(name, root);
    }
}

// Returns the exit status for a usage error, so that main can return the call itself. For --help
// the text goes to stdout and main returns 0 instead.
int usage(std::FILE* to = stderr) {
    std::fputs(
        "Usage: brindle-gen-catalogue N OUT_FILE [--seed S] [--small] [--utf8 [--non-ascii P]]\n"
        "Writes a catalogue of exactly N file lines (OUT_FILE \"-\": stdout).\n"
        "  --seed S   another catalogue of the same shape (default 1)\n"
        "  --small    small volumes only: a music CD, a photo disc and a backup in turn\n"
        "  --utf8     a UTF-8 listing (the mark first) of the same catalogue\n"
        "  --non-ascii P  with --utf8: a word of another script before P% of the names\n",
        to);
    return 2;
}

// Accepts a decimal number that takes up the whole text, so "12x" and an empty argument fail.
// value may be overwritten even on failure.
bool parseNumber(const char* text, uint64_t& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear it, so an old error would
    // make a good number fail.
    errno = 0;
    value = std::strtoull(text, &end, 10);
    // A leading minus needs its own test, because strtoull accepts "-5" and wraps it to a huge
    // unsigned value.
    return errno == 0 && *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t lines = 0, seed = 1;
    bool small = false, utf8 = false;
    uint64_t nonAscii = 0;
    const char* path = nullptr;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const Sv a = argv[i];
        if (a == "--seed") {
            // Steps on to the option's value, so that the loop does not take it for a positional
            // argument; a missing value is a usage error.
            if (++i >= argc || !parseNumber(argv[i], seed)) return usage();
        } else if (a == "--small") {
            small = true;
        } else if (a == "--utf8") {
            utf8 = true;
        } else if (a == "--non-ascii") {
            if (++i >= argc || !parseNumber(argv[i], nonAscii) || nonAscii > 100) return usage();
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (positional == 0) {
            // The first argument that is no known option must be the line count, so a mistyped
            // option in this place fails as a number.
            if (!parseNumber(argv[i], lines) || lines == 0) return usage();
            ++positional;
        } else if (positional == 1) {
            path = argv[i];
            ++positional;
        } else {
            return usage();
        }
    }
    // The words added by --non-ascii are UTF-8 bytes, which an 8-bit listing cannot hold, so a
    // share above 0 needs --utf8.
    if (positional != 2 || (nonAscii > 0 && !utf8)) return usage();

    const bool toStdout = Sv(path) == "-";
    // Binary mode keeps the C library from translating line ends, so the file holds just the bytes
    // the listing writer made.
    std::FILE* f = toStdout ? stdout : std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "brindle-gen-catalogue: cannot write %s: %s\n", path,
                     std::strerror(errno));
        return 1;
    }
    Rng rng(seed);
    Catalogue out(f, int64_t(lines), utf8, nonAscii, seed);
    generate(rng, out, small);
    // Sends the last partial block to the file, which has to happen before the file is closed or
    // flushed below. That step can still fail, on a full disk for instance, so its result counts
    // too; it stands on the left of the && so that it is carried out even after an earlier
    // failure.
    bool ok = out.finish();
    if (!toStdout)
        ok = std::fclose(f) == 0 && ok;
    else
        ok = std::fflush(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "brindle-gen-catalogue: writing %s failed: %s\n", path,
                     std::strerror(errno));
        return 1;
    }
    // Goes to stderr because stdout may carry the catalogue itself.
    std::fprintf(stderr, "%lld file lines, %lld folders, %lld bytes\n",
                 static_cast<long long>(out.written()), static_cast<long long>(out.folders()),
                 static_cast<long long>(out.bytes()));
    return 0;
}
