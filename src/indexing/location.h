#pragma once

#include <QList>
#include <QString>

namespace brindle {

// One row of a location table: a description and a path (a folder for local locations, a
// listing file for offline lists). Texts are held in Unicode; files store them in the code page.
struct Location {
    QString description;
    QString path;
    friend bool operator==(const Location&, const Location&) = default;
};

// Rows 1 to count of a location table, kept as a list (row n is rows[n - 1]).
struct LocationTable {
    static constexpr int kMaxRows = 2000;
    QList<Location> rows;
    int count() const { return int(rows.size()); }
};

}  // namespace brindle
