/*
 * Checks the rules a location must meet before it joins the table: path length, description
 * characters, description length, and the table's row limit. The parameterized cases fix both the
 * verdict and the order in which faults are found. A disk test then ties the length limit to what
 * the file system accepts, by writing listing files whose names are built from descriptions.
 */
#include "indexing/location_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "listing/listing_paths.h"
#include "platform/atomic_file.h"

namespace brindle {
namespace {

struct RuleCase {
    const char* name;
    QString description;
    QString path;
    LocationRefusal refusal;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class LocationRules : public ::testing::TestWithParam<RuleCase> {};

// A location can break several rules at once, but one refusal comes back, so the order of checks
// is part of the result.
TEST_P(LocationRules, RefuseTheFirstFault) {
    EXPECT_EQ(checkLocation({GetParam().description, GetParam().path}), GetParam().refusal);
}

// The order is path length, forbidden characters, then description length: "/m" with an empty
// description reports the path, and 300 asterisks report the character. Length is counted in
// bytes, so 126 letters of two bytes each make 252, one over the limit of 251. Blanks are not
// trimmed to an empty description. Names here become test names, so they may hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationRules,
    ::testing::Values(RuleCase{"Plain", "Music", "/music/", LocationRefusal::None},
                      RuleCase{"ThreeCharacterPath", "Music", "C:\\", LocationRefusal::None},
                      RuleCase{"TwoCharacterPath", "Music", "C:", LocationRefusal::PathTooShort},
                      RuleCase{"PathBeforeDescription", "", "/m", LocationRefusal::PathTooShort},
                      RuleCase{"Empty", "", "/music/", LocationRefusal::BadDescription},
                      RuleCase{"Blanks", "   ", "/music/", LocationRefusal::None},
                      RuleCase{"Slash", "a/b", "/music/", LocationRefusal::BadDescription},
                      RuleCase{"Backslash", "a\\b", "/music/", LocationRefusal::BadDescription},
                      RuleCase{"Quote", "say \"hi\"", "/music/", LocationRefusal::BadDescription},
                      RuleCase{"Question", "why?", "/music/", LocationRefusal::BadDescription},
                      RuleCase{"Longest", QString(251, u'a'), "/music/", LocationRefusal::None},
                      RuleCase{"OneByteTooMany", QString(252, u'a'), "/music/",
                               LocationRefusal::DescriptionTooLong},
                      RuleCase{"TwoByteLetters", QString(126, QChar(0xE9)), "/music/",
                               LocationRefusal::DescriptionTooLong},
                      RuleCase{"ForbiddenBeforeLength", QString(300, u'*'), "/music/",
                               LocationRefusal::BadDescription}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is the file system's own: the longest accepted description can be written as the
// refresh writes it, one byte more cannot.
TEST(LocationRulesOnDisk, TheLongestDescriptionNamesAFileThatCanBeWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    // The letter a takes one byte, so the character count given here equals the byte count.
    const QString longest(longestDescriptionBytes(), u'a');
    ASSERT_EQ(checkLocation({longest, "/music/"}), LocationRefusal::None);
    EXPECT_EQ(writeFileAtomically(localListingPath(folder, longest), "listing").code, 0);
    const QString tooLong = longest + u'a';
    ASSERT_EQ(checkLocation({tooLong, "/music/"}), LocationRefusal::DescriptionTooLong);
    EXPECT_EQ(writeFileAtomically(localListingPath(folder, tooLong), "listing").code, ENAMETOOLONG);
    // The ".txt" ending adds 4 bytes, so 251 becomes a file name of 255. The exact list also shows
    // that the refused write left no further file among those listed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QString(longest + ".txt")});
}

// The argument is the count before adding: with one row below the maximum there is room for a last
// one, and at the maximum there is none.
TEST(LocationRulesTable, HoldsAtMost2000Rows) {
    EXPECT_TRUE(tableHasRoom(0));
    EXPECT_TRUE(tableHasRoom(LocationTable::kMaxRows - 1));
    EXPECT_FALSE(tableHasRoom(LocationTable::kMaxRows));
}

}  // namespace
}  // namespace brindle
