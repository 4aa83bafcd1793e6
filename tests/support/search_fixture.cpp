#include "support/search_fixture.h"

#include <QFile>

#include "listing/listing_format.h"

namespace brindle::test {

std::string fileLine(std::string_view name, std::int64_t size, DateTime date) {
    std::string out;
    listing::appendFileLine(out, name, size, date, usLocale(), CodePage::defaultPage());
    out.resize(out.size() - 2);  // without CR LF
    return out;
}

ListingFolder::ListingFolder() = default;

QString ListingFolder::write(const QString& name, const std::string& bytes) const {
    const QString p = path(name);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes.data(), qint64(bytes.size()));
    return p;
}

QString ListingFolder::writeLines(const QString& name,
                                  const std::vector<std::string>& lines) const {
    std::string all;
    for (const std::string& l : lines) all += l + "\r\n";
    return write(name, all);
}

}  // namespace brindle::test
