#include "platform/locale_format.h"

#include "platform/locale_internal.h"

namespace brindle {

using namespace locale_detail;

namespace {

constexpr const char* usMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr char16_t noBreakSpace = 0x00A0;

// Catalogues from US English and from the C locale hold the US forms; Qt's own patterns for
// them (two-digit years, "d MMM yyyy" for C) would not read them back.
bool isUsOrC(const QLocale& l) {
    return l.language() == QLocale::C ||
           (l.language() == QLocale::English && l.territory() == QLocale::UnitedStates);
}

QLocale qlocaleByName(QString name) {
    // "de_DE.UTF-8@euro": QLocale wants the language and territory only.
    const qsizetype cut = name.indexOf(u'.');
    if (cut >= 0) name.truncate(cut);
    const qsizetype at = name.indexOf(u'@');
    if (at >= 0) name.truncate(at);
    if (name.isEmpty() || name == u"C" || name == u"POSIX") return QLocale::c();
    return QLocale(name);
}

}  // namespace

// --- construction ---------------------------------------------------------------------------

void Locale::setNumbers(const QLocale& l) {
    if (isUsOrC(l)) {
        group_ = u',';
        decimal_ = u'.';
    } else {
        const QString group = l.groupSeparator();
        const QString decimal = l.decimalPoint();
        group_ = group.isEmpty() ? char16_t(0) : group.front().unicode();
        decimal_ = decimal.isEmpty() ? u'.' : decimal.front().unicode();
    }
    // A blank group separator (a no-break or narrow no-break space) is written as the no-break
    // space, which the code page can hold; reading then takes either blank.
    groupIsSpace_ = group_ != 0 && QChar(group_).isSpace();
    if (groupIsSpace_) group_ = noBreakSpace;
    groupUtf8_ = group_ ? QString(QChar(group_)).toStdString() : std::string();
    decimalUtf8_ = QString(QChar(decimal_)).toStdString();
    groupByte_ = group_ ? toBytes(QString(QChar(group_))).front() : '\0';
}

void Locale::setDates(const QLocale& l) {
    QString dateFormat, timeFormat;
    usDates_ = isUsOrC(l);
    if (usDates_) {
        dateFormat = QStringLiteral("M/d/yyyy");
        timeFormat = QStringLiteral("h:mm:ss AP");
        for (int m = 0; m < 12; ++m) monthAbbrev_[m] = usMonths[m];
        amText_ = "AM";
        pmText_ = "PM";
    } else {
        dateFormat = l.dateFormat(QLocale::ShortFormat);
        timeFormat = l.timeFormat(QLocale::LongFormat);
        for (int m = 0; m < 12; ++m)
            monthAbbrev_[m] = l.monthName(m + 1, QLocale::ShortFormat).toStdString();
        amText_ = l.amText().toStdString();
        pmText_ = l.pmText().toStdString();
    }
    shortDate_ = compilePattern(dateFormat);
    longTime_ = compilePattern(timeFormat);
    timeForms_ = timeForms(longTime_);
    for (const Field& f : longTime_) {
        if (f.kind == Field::Kind::AmPm) {
            const QString am = QString::fromStdString(amText_);
            const QString pm = QString::fromStdString(pmText_);
            amText_ = (f.upper ? am.toUpper() : am.toLower()).toStdString();
            pmText_ = (f.upper ? pm.toUpper() : pm.toLower()).toStdString();
        }
    }
    amLower_ = lowerBytes(QString::fromStdString(amText_));
    pmLower_ = lowerBytes(QString::fromStdString(pmText_));
}

Locale Locale::fromNames(const QString& numbers, const QString& dates) {
    Locale l;
    l.setNumbers(qlocaleByName(numbers));
    l.setDates(qlocaleByName(dates));
    return l;
}

Locale Locale::usEnglish() { return fromNames(QStringLiteral("C"), QStringLiteral("C")); }

Locale Locale::fromName(const QString& qlocaleName) { return fromNames(qlocaleName, qlocaleName); }

Locale Locale::fromEnvironment() {
    // POSIX order: LC_ALL overrides everything, then the category, then LANG. Empty is unset.
    auto pick = [](const char* category) {
        for (const char* var : {"LC_ALL", category, "LANG"}) {
            const QString value = qEnvironmentVariable(var);
            if (!value.isEmpty()) return value;
        }
        return QString();
    };
    return fromNames(pick("LC_NUMERIC"), pick("LC_TIME"));
}

}  // namespace brindle
