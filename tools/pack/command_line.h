#pragma once

#include <optional>
#include <string>
#include <vector>

#include "architecture.h"
#include "blob_packing.h"
#include "package_record.h"
#include "target.h"

namespace pack {

enum class Subcommand { Help, Version, Blob, List, Link, Build };

struct CommandLine {
    Subcommand subcommand = Subcommand::Help;
    std::optional<std::string> entry;
    std::optional<Variant> variant;
    std::optional<int> level;
    bool keepSetuid = false;
    bool quiet = false;  ///< no progress line
    Target target = Target::Linux;
    std::optional<Architecture> architecture;
    std::optional<std::string> launcherDirectory;
    PackageOptions package;  ///< link and build
    std::vector<std::string> operands;
};

/// Parses the arguments after the program name. Options may come before,
/// between or after the operands, as "--name value" or "--name=value"; "--"
/// ends them. Throws PackError for anything the subcommand does not take.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

/// The variant asked for, or the default: for blob the stored variant; for
/// build the target's own, faithful for linux and compressed for windows.
Variant effectiveVariant(const CommandLine& line);

/// The architecture asked for, or the target's own: the packer's machine for
/// linux, x86_64 for windows.
Architecture effectiveArchitecture(const CommandLine& line);

const char* helpText();

/// "onefile-pack <version>", the project's version.
std::string versionText();

}  // namespace pack
