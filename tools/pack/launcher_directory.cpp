/*
 * Finds a directory that holds a target's complete set of launcher files. A directory given by the
 * caller is the sole candidate; otherwise places relative to the packer's own program are tried in
 * order and the first complete one wins. Failure is a PackError that names a missing file and
 * where it was looked for.
 */
#include "launcher_directory.h"

#include <string>
#include <system_error>

#include "pack_error.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

// The link names the running program itself, so the result does not depend on the working
// directory or on how the packer was called.
fs::path packerDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        throw PackError("cannot find the packer's own path: " + error.message());
    }
    return self.parent_path();
}

/// The first launcher file of the target that the directory lacks; empty
/// when it holds them all.
std::string firstMissingFile(Target target, Architecture architecture, const fs::path& directory) {
    for (const std::string& name : launcherFiles(target, architecture)) {
        std::error_code error;
        // With the error code passed, a path that cannot be examined counts as missing instead of
        // throwing a filesystem error.
        if (!fs::is_regular_file(directory / name, error)) {
            return name;
        }
    }
    return {};
}

}  // namespace

std::vector<fs::path> defaultLauncherDirectories(Target target) {
    const fs::path packer = packerDirectory();
    // Normalizing is purely textual: a packer in /opt/x/bin gives /opt/x/lib/onefile, without
    // looking at the disk.
    std::vector<fs::path> places = {(packer / ".." / "lib" / "onefile").lexically_normal()};
    if (target == Target::Windows) {
        // A packer in /b/native/bin gives /b/windows/lib/onefile.
        places.push_back((packer / ".." / ".." / "windows" / "lib" / "onefile").lexically_normal());
    }
    return places;
}

fs::path findLauncherDirectory(Target target, Architecture architecture,
                               const std::optional<fs::path>& given) {
    const std::string what = std::string("the ") + targetName(target) + " launcher file '";
    // An incomplete given directory is an error, with no fall back to the default places, so
    // launcher files from elsewhere are not used unnoticed.
    if (given) {
        const std::string missing = firstMissingFile(target, architecture, *given);
        if (!missing.empty()) {
            throw PackError(what + missing + "' is not in --launcher-dir '" + given->string() +
                            "'");
        }
        return *given;
    }
    const std::vector<fs::path> places = defaultLauncherDirectories(target);
    std::string looked;
    std::string firstMissing;
    for (const fs::path& place : places) {
        // A place counts only when complete; files are not gathered from several places.
        const std::string missing = firstMissingFile(target, architecture, place);
        if (missing.empty()) {
            return place;
        }
        if (firstMissing.empty()) {
            firstMissing = missing;
        }
        looked += (looked.empty() ? "'" : " or '") + place.string() + "'";
    }
    throw PackError(what + firstMissing + "' is not in " + looked + "; build the " +
                    (target == Target::Windows ? "windows preset" : "project") +
                    " first or give --launcher-dir");
}

}  // namespace pack
