// onefile-pack: packs an application directory into attached data and links
// it into a single-file launcher. See helpText() for the command line.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    constexpr int kBadInput = 2;
    try {
        return pack::runCommand(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "onefile-pack: %s\n", error.what());
        return kBadInput;
    }
}
