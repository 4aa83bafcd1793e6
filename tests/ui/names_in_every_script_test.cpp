// Names of every script, from the disk through the refresh's listing and a search back to the
// file that the hit actions open.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "actions/locate_hit_file.h"
#include "core/refresh_run.h"
#include "listing/listing_paths.h"
#include "platform/code_page.h"
#include "platform/utf8_text.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_refresh_view.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

struct Name {
    const char* path;   // below the location's folder, in UTF-8
    const char* typed;  // a word of it as a user would type it
};

// 40 times c and 25 times 日: 65 characters.
std::string name65(char c) {
    std::string s(40, c);
    for (int i = 0; i < 25; ++i) s += "\xE6\x97\xA5";
    return s;
}

const std::string kName65 = name65('a');                           // exactly 65 characters
const std::string kName70 = name65('b') + "\xD0\x96\xD0\x96.txt";  // cut to the first 65

TEST(NamesInEveryScript, AreIndexedSearchedAndOpened) {
    const Name names[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt",
         "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"},  // 日本語ファイル.txt, ファイル
        {"\xE6\x97\xA5\xE6\x9C\xAC/\xE6\x9D\xB1\xE4\xBA\xAC.jpg",
         "\xE6\x9D\xB1\xE4\xBA\xAC"},  // a folder 日本 walked: 東京.jpg
        {"\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0.mp3",
         "\xD0\x9C\xD0\xA3\xD0\x97\xD0\xAB\xD0\x9A\xD0\x90"},  // Музыка.mp3, МУЗЫКА
        {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt",
         "\xCE\x95\xCE\x9B\xCE\x9B\xCE\x97\xCE\x9D\xCE\x99\xCE\x9A\xCE\x86"},  // Ελληνικά, ΕΛΛΗΝΙΚΆ
        {"\xD9\x85\xD9\x88\xD8\xB3\xD9\x8A\xD9\x82\xD9\x89.mp3",
         "\xD9\x85\xD9\x88\xD8\xB3\xD9\x8A\xD9\x82\xD9\x89"},  // موسيقى
        {"Cafe\xCC\x81 cre\xCC\x80me.txt", "CAFE\xCC\x81"},    // combining accents
        {"\xF0\x9F\x8E\xB7 sax.mp3", "\xF0\x9F\x8E\xB7"},      // 🎷
        {kName65.c_str(), "aaaa\xE6\x97\xA5"},
        {kName70.c_str(), "bbbb\xE6\x97\xA5\xE6\x97\xA5"},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path() + "/tree/";
    std::int64_t size = 1;
    for (const Name& n : names) {
        ASSERT_TRUE(test::writeBytes(root + QString::fromUtf8(n.path), QByteArray(int(size), 'x')))
            << n.path;
        size += 7;
    }
    // A name that is not UTF-8 (raw bytes), which nothing can write faithfully.
    const QByteArray bad = QFile::encodeName(root) + "bad\xFF.txt";
    {
        FILE* f = std::fopen(bad.constData(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }

    struct Unlink {
        const QByteArray& path;
        ~Unlink() { ::unlink(path.constData()); }  // QDir cannot name it to remove it
    } unlinkBad{bad};

    AppState state;
    state.LocalFolder = tmp.path() + "/";
    state.LocalLocations.rows = {{QString::fromUtf8("\xE9\x9F\xB3\xE6\xA5\xBD"), root}};  // 音楽
    test::ScriptedRefreshView view;
    test::ScriptedDialogs dialogs;
    RefreshLocalLists(state, view, dialogs, CodePage::defaultPage(), test::usLocale());
    const QString listing =
        localListingPath(state.LocalFolder, state.LocalLocations.rows[0].description);
    QFile file(listing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3) == QByteArray(utf8::kMark.data(), 3));
    // The one problem: the raw name, with "?" where its byte could not be written.
    EXPECT_EQ(view.results,
              QStringList{root + "bad?.txt" +
                          " Contains unsuported characters represented by the ?\r\n"});

    size = 1;
    for (const Name& n : names) {
        SCOPED_TRACE(n.path);
        test::FakeProgress progress;
        std::atomic<bool> stop = false;
        std::int64_t found = 0, searched = 0;
        SearchContext ctx{
            stop, found, progress.sink, progress, CodePage::defaultPage(), test::usLocale()};
        ASSERT_TRUE(
            SearchListing(ctx, test::typedQuery(n.typed), listing, 70, searched, HitSource::Main)
                .ok);
        ASSERT_EQ(progress.sink.hits.size(), 1u);
        const test::RecordedHit& hit = progress.sink.hits[0];
        EXPECT_TRUE(hit.utf8);
        EXPECT_EQ(hit.size, size);
        EXPECT_FALSE(hit.date.isZero());
        const QString path = QString::fromUtf8(n.path);
        const QString fileName = path.section(u'/', -1);
        const std::u32string chars = fileName.toStdU32String();
        EXPECT_EQ(
            QString::fromStdString(hit.name),
            QString::fromStdU32String(chars.substr(0, std::min<std::size_t>(chars.size(), 65))));
        const HitRow row{CodePage::utf8().toUnicode(hit.volume),
                         CodePage::utf8().toUnicode(hit.folder),
                         CodePage::utf8().toUnicode(hit.name), hit.utf8};
        const LocatedFile located = LocateHitFile(row, state.LocalLocations, dialogs);
        EXPECT_EQ(located.path(), root + path);
        size += 7;
    }
}

TEST(NamesInEveryScript, AnExactNameIsNotAPattern) {
    // In a UTF-8 listing "?" and "*" are characters of the name; "a?c.txt" is not "abc.txt".
    QTemporaryDir tmp;
    ASSERT_TRUE(test::writeBytes(tmp.path() + "/d/abc.txt", "x"));
    ASSERT_TRUE(test::writeBytes(tmp.path() + "/d/a*c.txt", "x"));
    LocationTable locations;
    locations.rows = {{"V", tmp.path() + "/d"}};
    test::ScriptedDialogs dialogs;
    const QString folder = tmp.path() + "/d/";
    EXPECT_EQ(LocateHitFile(HitRow{"V", folder, "a*c.txt", true}, locations, dialogs).name,
              "a*c.txt");
    EXPECT_FALSE(LocateHitFile(HitRow{"V", folder, "ab", true}, locations, dialogs).found());
    // An 8-bit listing's name is a pattern that finds a cut or damaged name.
    EXPECT_EQ(LocateHitFile(HitRow{"V", folder, "ab", false}, locations, dialogs).name, "abc.txt");
    EXPECT_FALSE(
        LocateHitFile(HitRow{"V", folder, "../d/abc.txt", true}, locations, dialogs).found());
}

}  // namespace
}  // namespace brindle
