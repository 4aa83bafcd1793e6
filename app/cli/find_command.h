#pragma once

#include <QStringList>

namespace brindle {

// brindle-cli find [OPTIONS] QUERY [LISTING_FILE...]
// brindle-cli find [OPTIONS] --listing FILE QUERY
// Without listing files, the desktop program's configured sources are searched.
// Returns the exit status: 0 when the run ended, 1 when start-up reported an error or the main
// listing file was missing, 2 for a usage error.
int runFindCommand(const QStringList& args);

}  // namespace brindle
