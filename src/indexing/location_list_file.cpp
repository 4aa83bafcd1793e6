#include "indexing/location_list_file.h"

#include "platform/code_page.h"
#include "platform/file_rules.h"
#include "platform/utf8_text.h"

namespace brindle {

namespace {

// Reads fields by the rules in the header. Positions are byte offsets; the bytes are converted
// to text only once a field is cut out.
class FieldReader {
public:
    explicit FieldReader(QByteArrayView bytes) : b_(bytes) {}

    // True when nothing but spaces and line ends is left: trailing blank lines of a hand-edited
    // file end it instead of starting a record that cannot be completed.
    bool atEnd() const {
        for (qsizetype i = pos_; i < b_.size(); ++i) {
            const char c = b_[i];
            if (c != ' ' && c != '\r' && c != '\n') return false;
        }
        return true;
    }

    // The next field, or nothing when the file ends before the field is complete.
    std::optional<QByteArrayView> next() {
        while (pos_ < b_.size() && b_[pos_] == ' ') ++pos_;
        if (pos_ >= b_.size()) return std::nullopt;
        if (b_[pos_] == '"') {
            const qsizetype start = pos_ + 1;
            const qsizetype close = b_.indexOf('"', start);
            if (close < 0) return std::nullopt;
            pos_ = close + 1;
            skipToSeparator();
            return b_.sliced(start, close - start);
        }
        const qsizetype start = pos_;
        skipToSeparator();
        qsizetype end = sepStart_;
        while (end > start && b_[end - 1] == ' ') --end;
        return b_.sliced(start, end - start);
    }

private:
    // Moves past the next comma or line end (CR LF counts as one), remembering where it began.
    void skipToSeparator() {
        while (pos_ < b_.size() && b_[pos_] != ',' && b_[pos_] != '\r' && b_[pos_] != '\n') ++pos_;
        sepStart_ = pos_;
        if (pos_ >= b_.size()) return;
        if (b_[pos_] == '\r' && pos_ + 1 < b_.size() && b_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
    }

    QByteArrayView b_;
    qsizetype pos_ = 0;
    qsizetype sepStart_ = 0;
};

LocationReadResult failed(LocationReadResult r, NumberedError error) {
    r.ok = false;
    r.complete = false;
    r.error = error;
    r.description = QString::fromUtf8(error.description);
    return r;
}

QString toText(QByteArrayView field, const CodePage& page) {
    return page.toUnicode(std::string_view(field.data(), field.size()));
}

// The field as it can be stored: no '"' and no line break, only characters UTF-8 can hold (a
// lone surrogate is the one thing it cannot).
QByteArray storable(const QString& text, int* changed) {
    QString clean = text;
    clean.replace(u'"', u'\'');
    clean.replace(u'\r', u' ');
    clean.replace(u'\n', u' ');
    const CodePage& page = CodePage::utf8();
    if (changed && (clean != text || !page.canRepresent(clean))) ++*changed;
    return page.fromUnicode(clean);
}

}  // namespace

LocationReadResult parseLocationList(QByteArrayView bytes, LocationTable& table) {
    LocationReadResult result;
    result.fileExisted = true;
    // Written by this version: UTF-8 after its mark; by earlier ones: the code page.
    const bool utf8 =
        utf8::beginsWithMark(std::string_view(bytes.data(), std::size_t(bytes.size())));
    const CodePage& page = utf8 ? CodePage::utf8() : CodePage::defaultPage();
    if (utf8) bytes = bytes.sliced(qsizetype(utf8::kMark.size()));
    FieldReader reader(bytes);
    while (!reader.atEnd()) {
        const auto description = reader.next();
        const auto path = description ? reader.next() : std::nullopt;
        if (!path) return failed(result, errors::kInputPastEndOfFile);
        if (table.count() >= LocationTable::kMaxRows)
            return failed(result, errors::kSubscriptOutOfRange);
        table.rows.append(Location{toText(*description, page), toText(*path, page)});
        ++result.rowsRead;
    }
    return result;
}

LocationReadResult readLocationListFile(const QString& path, LocationTable& table) {
    if (!isOrdinaryFile(path)) return {};
    QByteArray bytes;
    if (readOrdinaryFile(path, bytes)) {
        LocationReadResult r;
        r.fileExisted = true;
        return failed(r, errors::kPathFileAccess);
    }
    return parseLocationList(bytes, table);
}

QByteArray formatLocationList(const LocationTable& table, int* fieldsChanged) {
    if (fieldsChanged) *fieldsChanged = 0;
    QByteArray out;
    // An empty table stays an empty file.
    if (!table.rows.isEmpty()) out.append(utf8::kMark.data(), qsizetype(utf8::kMark.size()));
    for (const Location& row : table.rows) {
        out += '"';
        out += storable(row.description, fieldsChanged);
        out += "\",\"";
        out += storable(row.path, fieldsChanged);
        out += "\"\r\n";
    }
    return out;
}

LocationWriteResult writeLocationListFile(const QString& path, const LocationTable& table,
                                          WriteCalls& calls) {
    LocationWriteResult result;
    const QByteArray bytes = formatLocationList(table, &result.fieldsChanged);
    if (const FsError e = writeFileAtomically(
            path, std::string_view(bytes.constData(), std::size_t(bytes.size())), calls)) {
        result.ok = false;
        result.errorText = e.description();
    }
    return result;
}

}  // namespace brindle
