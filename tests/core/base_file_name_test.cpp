/*
 * Checks BaseFileName against a table of Windows, Unix and mixed paths, one test for each row.
 */
#include "core/base_file_name.h"

#include <gtest/gtest.h>

#include "support/brindle_printers.h"

namespace brindle {
namespace {

struct BaseCase {
    const char* path;
    const char* base;
};

class BaseFileNameCases : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseFileNameCases, DropsFolderAndLastExtension) {
    EXPECT_EQ(BaseFileName(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().base));
}

// Both slashes separate folders, and only the last extension goes: "archive.tar.gz" gives
// "archive.tar". A name without an extension returns the whole path, folder included; a dot in a
// folder name, as in "/home/x.y/cds", does not count as one, nor does the leading dot of
// ".profile".
INSTANTIATE_TEST_SUITE_P(Paths, BaseFileNameCases,
                         ::testing::Values(BaseCase{"C:\\lists\\My CDs.txt", "My CDs"},
                                           BaseCase{"C:\\my.dir\\cds", "C:\\my.dir\\cds"},
                                           BaseCase{"/home/x/My CDs.txt", "My CDs"},
                                           BaseCase{"/home/x.y/cds", "/home/x.y/cds"},
                                           BaseCase{"/home/x/archive.tar.gz", "archive.tar"},
                                           BaseCase{"/home/x/.profile", "/home/x/.profile"},
                                           BaseCase{"/home/x/.hidden.txt", ".hidden"},
                                           BaseCase{"mixed\\dir/name.txt", "name"},
                                           BaseCase{"plain.txt", "plain"},
                                           BaseCase{"plain", "plain"}, BaseCase{"", ""}));

}  // namespace
}  // namespace brindle
