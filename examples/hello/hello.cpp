// The demo application: shows what it was started with and that every file
// of its package is there beside it.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "greet.h"

extern char** environ;

namespace {

std::string ownDirectory() {
    char path[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed array and the byte held back provide it.
    if (readlink("/proc/self/exe", path, sizeof path - 1) <= 0) {
        return ".";
    }
    std::string text(path);
    // Cuts at the last slash: "/tmp/run/hello" gives "/tmp/run".
    return text.substr(0, text.rfind('/'));
}

// Returns the first line, at most 255 characters. An unopenable file and a blank first line both
// give an empty string, which main reports as missing.
std::string readDataFile(const std::string& path) {
    std::string text;
    if (FILE* file = fopen(path.c_str(), "r")) {
        char line[256];
        if (fgets(line, sizeof line, file) != nullptr) {
            text = line;
            // For a lone "\n" the search returns npos, and npos + 1 wraps to 0, so everything is
            // erased.
            text.erase(text.find_last_not_of('\n') + 1);
        }
        fclose(file);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory = ownDirectory();
    std::string greeting = readDataFile(directory + "/data/greeting.txt");
    if (greeting.empty()) {
        fprintf(stderr, "hello: data/greeting.txt is missing\n");
        return 1;
    }

    printf("%s\n", greetingFor(greeting.c_str(), "world"));
    printf("running from %s\n", directory.c_str());
    for (int i = 0; i < argc; ++i) {
        printf("  argv[%d] = [%s]\n", i, argv[i]);
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (strncmp(*variable, "TALVEX_", 7) == 0) {
            printf("  %s\n", *variable);
        }
    }

    std::string pluginPath = directory + "/plugins/shout.so";
    // RTLD_NOW resolves the plug-in's undefined symbols here, so a missing one fails dlopen
    // instead of a later call.
    void* plugin = dlopen(pluginPath.c_str(), RTLD_NOW);
    if (plugin == nullptr) {
        fprintf(stderr, "hello: %s\n", dlerror());
        return 1;
    }
    auto shout = reinterpret_cast<void (*)(char*)>(dlsym(plugin, "shout"));
    // An array rather than a pointer to the literal, because shout writes upper case into it.
    char loud[] = "the plug-in was loaded";
    shout(loud);
    printf("loaded libgreet.so.1 (through $ORIGIN) and plugins/shout.so: %s\n", loud);
    return 0;
}
