// The location list file reader on any bytes: no crash, never more than 2000 rows, and what a
// table writes reads back as that table.

#include <QByteArrayView>
#include <cstdint>

#include "indexing/location_list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brindle;
    LocationTable table;
    parseLocationList(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), table);
    if (table.count() > 2000) __builtin_trap();
    // Written out, with the characters that the format cannot hold replaced, and read again:
    // the same rows once more.
    const QByteArray once = formatLocationList(table);
    LocationTable again;
    parseLocationList(once, again);
    if (formatLocationList(again) != once) __builtin_trap();
    return 0;
}
