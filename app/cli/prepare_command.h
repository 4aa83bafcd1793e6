#pragma once

#include <QStringList>

namespace brindle {

// brindle-cli prepare [LISTING_FILE...]: builds the search indexes of the named listing files,
// or of every configured source. Returns the exit status.
int runPrepareCommand(const QStringList& args);

}  // namespace brindle
