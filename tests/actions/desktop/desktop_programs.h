#pragma once

#include "support/stand_in_programs.h"

namespace brindle::test {

// The stand-in programs of the whole test program, a recording xdg-open among them; Qt keeps
// the opener it found first, so there is one set. Each test calls forget() first.
StandInPrograms& desktopPrograms();

}  // namespace brindle::test
