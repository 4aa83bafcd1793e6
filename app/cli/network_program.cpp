#include "network_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"

namespace brindle::cli {

namespace {

// The folder of this program's executable, with its final "/"; empty when it cannot be read.
std::string ownFolder() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    if (std::size_t(n) >= path.size()) {
        errno = ENAMETOOLONG;
        return {};
    }
    path.resize(std::size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

int execNetworkProgram(char** argv) {
    const std::string folder = ownFolder();
    // Never a name relative to the working folder: that would run whatever lies there.
    if (folder.empty()) {
        std::fprintf(stderr, "brindle-cli: cannot find its own folder: %s\n", std::strerror(errno));
        return kJobFailed;
    }
    const std::string beside = folder + BRINDLE_NETWORK_PROGRAM;
    const std::string installed = folder + BRINDLE_NETWORK_PROGRAM_DIR "/" BRINDLE_NETWORK_PROGRAM;
    ::execv(beside.c_str(), argv);
    // Only a program that is not there sends the search on to the next place.
    const std::string& tried = errno == ENOENT ? installed : beside;
    if (errno == ENOENT) ::execv(installed.c_str(), argv);
    std::fprintf(stderr, "brindle-cli: cannot run %s: %s\n", tried.c_str(), std::strerror(errno));
    return kJobFailed;
}

}  // namespace brindle::cli
