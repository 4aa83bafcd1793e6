#pragma once

#include <QRgb>

#include "search/hit_sink.h"

namespace brindle {

// The colours the hit list gives its rows by source: blue for the local locations, red for the
// main listing file, orange for the offline lists.
inline constexpr QRgb kLocalColour = qRgb(0, 0, 255);
inline constexpr QRgb kMainColour = qRgb(255, 0, 0);
inline constexpr QRgb kOfflineColour = qRgb(255, 127, 0);

constexpr QRgb sourceColour(HitSource source) {
    switch (source) {
        case HitSource::Local:
            return kLocalColour;
        case HitSource::Main:
            return kMainColour;
        case HitSource::Offline:
            return kOfflineColour;
    }
    return kMainColour;
}

}  // namespace brindle
