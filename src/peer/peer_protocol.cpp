/*
 * Builds the texts that the two ends send, and takes received bytes apart at fixed distances from
 * the first colon. The builders work on QString and leave the code page to toWire(), while the
 * splitters stay on bytes. The splitters return views into the caller's buffer, which must outlive
 * them unchanged. Nothing here keeps state between calls.
 */
#include "peer/peer_protocol.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/code_page.h"

namespace brindle {

namespace {

constexpr int kSignificantDigits = 15;

// sliced() must not start past the end, so a message that stops at its colon gives an empty
// payload.
QByteArrayView after(QByteArrayView data, qsizetype from) {
    return from < data.size() ? data.sliced(from) : QByteArrayView();
}

}  // namespace

QByteArray toWire(const QString& text) { return CodePage::defaultPage().fromUnicode(text); }

QString fromWire(QByteArrayView bytes) {
    return CodePage::defaultPage().toUnicode(std::string_view(bytes.data(), bytes.size()));
}

QString joinDayNumber(DateTime joinDate, QChar decimalPoint) {
    const double days = double(joinDate.secs) / 86400.0;
    // Round to 15 significant digits in scientific form ("d.dddddddddddddde+XX"), then write
    // those digits out in positional form, which the general form asks for at any size.
    char buf[64];
    // The precision counts the digits after the point, hence one less than 15. For 302400 seconds,
    // days is 3.5 and buf holds "3.50000000000000e+00".
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(days),
                                   std::chars_format::scientific, kSignificantDigits - 1);
    const std::string_view sci(buf, res.ptr - buf);
    const std::size_t e = sci.find('e');
    std::string digits;
    digits += sci[0];
    digits += sci.substr(2, e - 2);
    int exponent = 0;
    // from_chars() takes a minus sign but no plus, so a plus is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);

    // The digits d0 d1 ... stand for d0.d1... x 10^exponent: intDigits of them before the point.
    const int intDigits = exponent + 1;
    std::string whole, fraction;
    // Below one day the point lies before the digits: 5400 seconds is 6.25e-02, intDigits is -1,
    // and one zero goes before 625 to give 0.0625.
    if (intDigits <= 0) {
        whole = "0";
        fraction = std::string(std::size_t(-intDigits), '0') + digits;
    } else if (intDigits >= int(digits.size())) {
        whole = digits + std::string(std::size_t(intDigits) - digits.size(), '0');
    } else {
        // For 3.5 intDigits is 1, which gives "3" and "50000000000000"; the zeros are trimmed
        // next.
        whole = digits.substr(0, std::size_t(intDigits));
        fraction = digits.substr(std::size_t(intDigits));
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();

    QString text;
    if (days < 0 && (whole != "0" || !fraction.empty())) text += u'-';
    text += QLatin1String(whole.data(), qsizetype(whole.size()));
    if (!fraction.empty()) {
        text += decimalPoint;
        text += QLatin1String(fraction.data(), qsizetype(fraction.size()));
    }
    return text;
}

QString greetingMessage(const QString& ownAddress) {
    return QStringLiteral("Connecting from: ") + ownAddress;
}

QString iAmMessage(const QString& nickName, const QString& joinDay) {
    return QStringLiteral("I AM: ") + nickName + u' ' + joinDay;
}

QString getListMessage(const QString& name) { return QStringLiteral("GetList: ") + name; }

QString listReply(const QStringList& descriptions) {
    QString reply = QStringLiteral("Lists:\r\n");
    for (const QString& d : descriptions) reply += d + QStringLiteral("\r\n");
    return reply;
}

QString announcement(const QString& name) {
    return QStringLiteral("List: ") + name + QStringLiteral(".zip");
}

ServingSplit splitServingSide(QByteArrayView message) {
    const qsizetype colon = message.indexOf(':');
    if (colon < 0) return {};
    return {message.first(colon), after(message, colon + 2)};
}

RequestingSplit splitRequestingSide(QByteArrayView data) {
    using Kind = RequestingSplit::Kind;
    const qsizetype colon = data.first(std::min(data.size(), kRequestingPeek)).indexOf(':');
    if (colon < 1) return {};
    RequestingSplit split;
    split.keyword = data.first(colon);
    // Whole keywords are compared, so "List" and "Lists" cannot be confused whatever the order of
    // the tests.
    if (split.keyword == peer_text::kOk) {
        split.kind = Kind::Ok;
    } else if (split.keyword == peer_text::kIAm) {
        split.kind = Kind::IAm;
        split.payload = after(data, colon + 2);
    } else if (split.keyword == peer_text::kLists) {
        split.kind = Kind::Lists;
        // The colon of "Lists:" is at 5, so the names begin at 8, past the CR LF.
        split.payload = after(data, colon + 3);
    } else if (split.keyword == peer_text::kList) {
        split.kind = Kind::List;
        split.payload = after(data, colon + 2);
    }
    return split;
}

QList<QByteArrayView> splitListNames(QByteArrayView nameText) {
    QList<QByteArrayView> names;
    qsizetype start = 0;
    // The search resumes two bytes past each CR LF: "A\r\n\r\nB" gives "A" and an empty name, and
    // B is left out.
    for (qsizetype end; (end = nameText.indexOf("\r\n", start)) >= 0; start = end + 2)
        names.append(nameText.sliced(start, end - start));
    return names;
}

}  // namespace brindle
