#pragma once

#include <QStringList>

namespace brindle {

// brindle-cli find [--match TEXT] QUERY LISTING_FILE...
// Returns the exit status: 0 when the run ended, 2 for a usage error.
int runFindCommand(const QStringList& args);

}  // namespace brindle
