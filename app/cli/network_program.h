#pragma once

namespace brindle::cli {

// Replaces this process with the network program, given the same arguments (argv as main got
// it), so that its exit status, output and signals are the command's own. The program is looked
// for beside this one (the build tree), then in the private folder it is installed to, relative
// to this one's. Returns only when it could not be run, after saying why on stderr: 1.
int execNetworkProgram(char** argv);

}  // namespace brindle::cli
