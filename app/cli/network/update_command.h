#pragma once

#include <QStringList>

namespace brindle {

// brindle-cli update [--yes]: the desktop program's Web Update without windows. 0 when the data
// file is up to date, was updated or the offer was declined; 1 on a failure, a cancel or an
// archive error; 2 for a usage error.
int runUpdateCommand(const QStringList& args);

}  // namespace brindle
