#include "output_guard.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "pack_error.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

/// Where the name leads: its directory with every link resolved, and its
/// last component as it is, since the output replaces a link rather than
/// writing through it.
fs::path placeOfName(const fs::path& path) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(path, ignored).lexically_normal();
    const fs::path name = absolute.filename();
    if (name.empty() || name == "." || name == "..") {
        return fs::weakly_canonical(absolute, ignored);
    }
    return fs::weakly_canonical(absolute.parent_path(), ignored) / name;
}

/// The file itself, every link resolved.
fs::path placeOfFile(const fs::path& path) {
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(path, ignored), ignored);
}

bool isInside(const fs::path& path, const fs::path& directory) {
    const auto [stop, rest] = std::ranges::mismatch(directory, path);
    return stop == directory.end();
}

}  // namespace

void checkOutputPath(const fs::path& output, const std::optional<fs::path>& sourceDirectory,
                     const std::vector<fs::path>& inputs) {
    const fs::path place = placeOfName(output);
    const std::string shown = "the output '" + output.string() + "'";
    if (sourceDirectory && isInside(place, placeOfFile(*sourceDirectory))) {
        throw PackError(shown + " lies inside the source directory '" + sourceDirectory->string() +
                        "', whose next package would carry it; write it elsewhere");
    }
    for (const fs::path& input : inputs) {
        if (place == placeOfName(input) || place == placeOfFile(input)) {
            throw PackError(shown + " is the input '" + input.string() +
                            "', which it would replace; write it elsewhere");
        }
    }
}

}  // namespace pack
