#pragma once

#include <QStringList>

namespace brindle {

// brindle-cli index FOLDER [--volume NAME] [--output FILE]: the listing of a folder tree as the
// listing refresh writes it. Returns the exit status.
int runIndexCommand(const QStringList& args);

}  // namespace brindle
