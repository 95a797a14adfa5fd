/*
 * Turns the arguments into a checked CommandLine, or throws PackError at the first mistake.
 * parseCommandLine looks for a help request, then a lone --version, then finds the subcommand's
 * row in kShapes, whose operand count and option groups decide what the rest may hold. Each option
 * is looked up in kOptions and stored by applyOption. Rules that join several options wait until
 * all arguments are read, so options may come in any order. The effective... functions supply
 * defaults that depend on the subcommand and target, and those rules go through them.
 */
#include "command_line.h"

#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "attached/package_settings.h"
#include "pack_error.h"
#include "windows_resources.h"

namespace pack {

namespace {

// One row of the table that drives parsing. operandCount is exact, not a minimum. optionGroups is
// a bit mask: an option is accepted when its group's bit is set in it, so 0, as for list, refuses
// everything in kOptions.
struct SubcommandShape {
    std::string_view name;
    Subcommand subcommand;
    size_t operandCount;
    unsigned optionGroups;  // kEntryOptions | ...
};

// Which subcommands take an option.
constexpr unsigned kEntryOptions = 1;    // blob, build: --entry, --variant, --level, ...
// This bit also makes parseCommandLine take the cache name from operands[1], so a subcommand that
// has it must take at least two operands.
constexpr unsigned kTargetOptions = 2;   // link, build: --target and the package options
constexpr unsigned kWritingOptions = 4;  // blob, link, build: --quiet

// The masks add up from distinct bits: blob has 1 | 4 = 5, link 2 | 4 = 6 and build 1 | 2 | 4 = 7.
// The kEntryOptions bit also makes --entry compulsory, so adding it to a row changes more than the
// list of accepted options.
constexpr SubcommandShape kShapes[] = {
    {"blob", Subcommand::Blob, 2, kEntryOptions | kWritingOptions},
    {"list", Subcommand::List, 1, 0},
    {"link", Subcommand::Link, 2, kTargetOptions | kWritingOptions},
    {"build", Subcommand::Build, 2, kEntryOptions | kTargetOptions | kWritingOptions},
};

// group is a single bit of the groups above. takesValue decides how the argument is read: with it,
// the value comes from behind "=" or from the next argument; without it, "=" is an error.
struct OptionShape {
    std::string_view name;
    unsigned group;
    bool takesValue;
};

// An option needs both a row here and a branch in applyOption, which does nothing for a name it
// does not know, so a row alone would be accepted without effect. --help and -h have no row
// because they are found before any lookup. The --version here is the package's; the packer's own
// is handled before the subcommand is looked up.
constexpr OptionShape kOptions[] = {
    {"--entry", kEntryOptions, true},         {"--variant", kEntryOptions, true},
    {"--level", kEntryOptions, true},         {"--keep-setuid", kEntryOptions, false},
    {"--target", kTargetOptions, true},       {"--arch", kTargetOptions, true},
    {"--launcher-dir", kTargetOptions, true}, {"--run-directory", kTargetOptions, true},
    {"--company", kTargetOptions, true},      {"--product", kTargetOptions, true},
    {"--version", kTargetOptions, true},      {"--description", kTargetOptions, true},
    {"--icon", kTargetOptions, true},         {"--subsystem", kTargetOptions, true},
    {"--argv0", kTargetOptions, true},        {"--arg", kTargetOptions, true},
    {"--env", kTargetOptions, true},          {"--system-dll", kTargetOptions, true},
    {"--cache", kTargetOptions, false},       {"--quiet", kWritingOptions, false},
};

// For mistakes in the command line: adds the pointer to --help to the message. Being noreturn, it
// can end the parse functions below, which have no value to return at that point.
[[noreturn]] void usageError(const std::string& message) {
    throw PackError(message + " (see onefile-pack --help)");
}

// The match is exact, letter case included, so "Stored" is refused. The same holds for the
// subsystem, target and argv0 words below.
Variant parseVariant(std::string_view text) {
    if (text == "stored") {
        return Variant::Stored;
    }
    if (text == "faithful") {
        return Variant::Faithful;
    }
    if (text == "compressed") {
        return Variant::Compressed;
    }
    usageError("--variant takes \"faithful\", \"stored\" or \"compressed\", not \"" +
               std::string(text) + "\"");
}

uint16_t parseSubsystem(std::string_view text) {
    if (text == "console") {
        return 3;  // IMAGE_SUBSYSTEM_WINDOWS_CUI
    }
    if (text == "windows") {
        return 2;  // IMAGE_SUBSYSTEM_WINDOWS_GUI
    }
    usageError("--subsystem takes \"console\" or \"windows\", not \"" + std::string(text) + "\"");
}

Target parseTarget(std::string_view text) {
    if (text == "linux") {
        return Target::Linux;
    }
    if (text == "windows") {
        return Target::Windows;
    }
    usageError("--target takes \"linux\" or \"windows\", not \"" + std::string(text) + "\"");
}

uint32_t parseArgv0(std::string_view text) {
    if (text == "launcher") {
        return kArgv0Launcher;
    }
    if (text == "entry") {
        return kArgv0Entry;
    }
    usageError("--argv0 takes \"launcher\" or \"entry\", not \"" + std::string(text) + "\"");
}

Architecture parseArchitecture(std::string_view text) {
    // The accepted names live in architectureNamed, while the message below spells them out again,
    // so a new architecture has to be added in both places.
    if (const std::optional<Architecture> architecture = architectureNamed(text)) {
        return *architecture;
    }
    usageError("--arch takes \"x86_64\" or \"aarch64\", not \"" + std::string(text) + "\"");
}

int parseLevel(std::string_view text) {
    int level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    // from_chars stops at the first character that does not fit, so the end is compared too: "19"
    // gives 19, while "1.5" stops after the 1 and is refused. An empty text, a leading space or
    // "+" and a number too large for int come back as errors. Negative levels are accepted down to
    // ZSTD_minCLevel().
    if (error != std::errc() || end != text.data() + text.size() || level < ZSTD_minCLevel() ||
        level > ZSTD_maxCLevel()) {
        usageError("--level takes a whole number from " + std::to_string(ZSTD_minCLevel()) +
                   " to " + std::to_string(ZSTD_maxCLevel()) + ", not \"" + std::string(text) +
                   "\"");
    }
    return level;
}

/// What can be checked before anything is read or written.
void checkPackageOptions(const CommandLine& line) {
    const PackageOptions& package = line.package;
    // Runs for all subcommands; with blob and list the package fields are unset, because those do
    // not take the options. An option of the other target is refused instead of ignored. The test
    // is whether it was given, so the fields must stay empty until applyOption sets them and
    // defaults must not be filled in before this point. --cache and --run-directory are in neither
    // list because both targets take them.
    if (line.target != Target::Windows) {
        for (const auto& [given, name] :
             {std::pair{package.company.has_value(), "--company"},
              std::pair{package.product.has_value(), "--product"},
              std::pair{package.version.has_value(), "--version"},
              std::pair{package.description.has_value(), "--description"},
              std::pair{package.icon.has_value(), "--icon"},
              std::pair{package.subsystem.has_value(), "--subsystem"},
              std::pair{!package.systemDlls.empty(), "--system-dll"}}) {
            if (given) {
                usageError(std::string(name) + " applies to the windows target only");
            }
        }
    } else {
        // A list counts as given once it holds an element, even an empty text: --arg= pushes ""
        // and is therefore refused for windows as well.
        for (const auto& [given, name] : {std::pair{package.argv0.has_value(), "--argv0"},
                                          std::pair{!package.arguments.empty(), "--arg"},
                                          std::pair{!package.environment.empty(), "--env"}}) {
            if (given) {
                usageError(std::string(name) + " applies to the linux target only");
            }
        }
    }
    // Called for either target. For windows the --arg and --env lists are known to be empty by
    // now, since the loop above would have thrown.
    checkLaunchTexts(package);
    // Without --arch the effective architecture for windows is x86_64 on any machine, so this
    // refuses just an explicit --arch aarch64. Packing for windows on an aarch64 machine needs no
    // option.
    if (line.target == Target::Windows && effectiveArchitecture(line) != Architecture::X86_64) {
        usageError("the windows target takes --arch x86_64 only");
    }
    // The target goes along because the rules for a spec differ by target: according to the help
    // text, {COMPANY} and {VERSION} exist for windows alone, and the length limit counts bytes on
    // linux but UTF-16 code units on windows.
    if (package.runDirectory) {
        checkRunDirectorySpec(*package.runDirectory, line.target);
    }
    // The pairs hold pointers to the optionals, so no text is copied; hence **text, once for the
    // pointer and once for the optional. For linux the four are empty here, as the first check has
    // refused them, and the loop passes over them.
    for (const auto& [text, name] :
         {std::pair{&package.company, "--company"}, std::pair{&package.product, "--product"},
          std::pair{&package.version, "--version"},
          std::pair{&package.description, "--description"}}) {
        if (text->has_value()) {
            checkWindowsText(**text, name);
        }
    }
    // The result is dropped: the call is made here as a check, and package.version keeps the text
    // as it was given.
    if (package.version) {
        parseVersionNumbers(*package.version);
    }
}

// Matches the whole argument. "--help=x" after a subcommand is therefore no request for help but
// goes on to the option lookup, where it is unknown.
bool isHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

/// Sets what the option says; the option is one the subcommand takes.
void applyOption(CommandLine& line, std::string_view name, const std::string& value) {
    // The caller has already found the name in kOptions and checked its group, so the chain needs
    // no final else. value is empty for options that take none. A repeated option overwrites, so
    // --level 3 --level 9 leaves 9, though each value is still parsed and a bad first one fails.
    // --arg, --env and --system-dll append instead and keep their order.
    if (name == "--entry") {
        line.entry = value;
    } else if (name == "--variant") {
        line.variant = parseVariant(value);
    } else if (name == "--level") {
        line.level = parseLevel(value);
    } else if (name == "--keep-setuid") {
        line.keepSetuid = true;
    } else if (name == "--quiet") {
        line.quiet = true;
    } else if (name == "--cache") {
        line.package.cache = true;
    } else if (name == "--target") {
        line.target = parseTarget(value);
    } else if (name == "--arch") {
        line.architecture = parseArchitecture(value);
    } else if (name == "--launcher-dir") {
        line.launcherDirectory = value;
    } else if (name == "--run-directory") {
        line.package.runDirectory = value;
    } else if (name == "--company") {
        line.package.company = value;
    } else if (name == "--product") {
        line.package.product = value;
    } else if (name == "--version") {
        line.package.version = value;
    } else if (name == "--description") {
        line.package.description = value;
    } else if (name == "--icon") {
        line.package.icon = value;
    } else if (name == "--subsystem") {
        line.package.subsystem = parseSubsystem(value);
    } else if (name == "--argv0") {
        line.package.argv0 = parseArgv0(value);
    } else if (name == "--arg") {
        line.package.arguments.push_back(value);
    } else if (name == "--env") {
        line.package.environment.push_back(value);
    } else if (name == "--system-dll") {
        // Both separators of Windows paths are refused, as the option names a DLL and not a place:
        // "foo.dll" passes, "lib/foo.dll" and "lib\foo.dll" do not. The check sits here because
        // there is no parse function for this option.
        if (value.empty() || value.find_first_of("/\\") != std::string::npos) {
            usageError("--system-dll takes the file name of a DLL, not \"" + value + "\"");
        }
        line.package.systemDlls.push_back(value);
    }
}

// Returns a reference into the constant table, so the caller may keep the address for the rest of
// the parse.
const SubcommandShape& subcommandNamed(const std::string& name) {
    for (const SubcommandShape& shape : kShapes) {
        if (shape.name == name) {
            return shape;
        }
    }
    // An option written first, as in "--quiet blob", gets a message about the order instead of
    // being called an unknown subcommand. A leading "--" ends here too.
    if (name.starts_with("-")) {
        usageError("the subcommand comes first, before " + name);
    }
    usageError("unknown subcommand \"" + name + "\"");
}

}  // namespace

// arguments starts with the subcommand, without the program's name. The order of the steps
// matters: help comes before all checks, the subcommand's shape is needed to judge the options,
// and the operand count must be right before operands[1] is read.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (arguments.empty()) {
        usageError("no subcommand given");
    }
    // A request for help wins over mistakes elsewhere: "blob --bogus -h" asks for help. Behind
    // "--", "-h" is an operand, so the scan stops there. It does not know which arguments are
    // values, so "--arg -h" also asks for help, while "--arg=-h" passes the text on.
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (isHelp(argument)) {
            // Nothing has been stored in line yet, so the caller gets a CommandLine with its
            // defaults.
            return line;
        }
    }
    // Alone, --version asks for the packer's own; after link or build it is
    // the version of a Windows package.
    if (arguments[0] == "--version") {
        if (arguments.size() != 1) {
            usageError(
                "--version takes nothing more; the version of a Windows package, "
                "--version V, comes after link or build");
        }
        line.subcommand = Subcommand::Version;
        return line;
    }
    const SubcommandShape* shape = &subcommandNamed(arguments[0]);
    line.subcommand = shape->subcommand;
    // link packs any bytes on purpose, and says what the launcher will make
    // of them; build refuses what would not run.
    line.package.refuseUnrunnableWindowsPackage = line.subcommand != Subcommand::Link;

    // Set by the first "--". From then on arguments are operands whatever they begin with: "--
    // -dir out" gives "-dir" and "out", and a second "--" is an operand too.
    bool optionsEnded = false;
    // Starts at 1, behind the subcommand. Options and operands may be mixed, and the body moves i
    // on by one more when an option takes its value from the next argument.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-" alone is a name; "-x" is an option, known or not.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The split is at the first "=", so "--env=A=b" gives the name "--env" and the value
        // "A=b". Without "=" find returns npos, and substr(0, npos) is the whole argument.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        // Names must match in full: a shortened "--lev" is unknown, and so is "-q".
        const auto option = std::ranges::find(kOptions, name, &OptionShape::name);
        if (option == std::end(kOptions)) {
            usageError("unknown option " + name);
        }
        // A known option that this subcommand does not take. For link, whose mask is 6, --level
        // gives 1 & 6 = 0 and is refused, while --target gives 2 & 6 = 2 and passes.
        if ((option->group & shape->optionGroups) == 0) {
            usageError(std::string(shape->name) + " does not take " + name);
        }
        std::string value;
        if (!option->takesValue) {
            if (equals != std::string::npos) {
                usageError(name + " takes no value");
            }
        } else if (equals != std::string::npos) {
            // May be empty: "--arg=" gives an empty text and does not count as a missing value.
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // Takes the next argument even if it begins with "-", so "--level -5" is a negative
            // level and "--arg --quiet" passes the text "--quiet". Moving i keeps the loop from
            // reading it again as an option or operand.
            value = arguments[++i];
        } else {
            usageError(name + " needs a value");
        }
        applyOption(line, name, value);
    }

    if (line.operands.size() != shape->operandCount) {
        usageError(std::string(shape->name) + " takes " + std::to_string(shape->operandCount) +
                   (shape->operandCount == 1 ? " operand" : " operands") + ", not " +
                   std::to_string(line.operands.size()));
    }
    // Has to wait for the end of the loop, as --entry may follow the operands.
    if ((shape->optionGroups & kEntryOptions) != 0 && !line.entry) {
        usageError(std::string(shape->name) + " needs --entry");
    }
    if ((shape->optionGroups & kTargetOptions) != 0) {
        // operands[1] exists because link and build both take two operands and the count was
        // checked above. stem() drops the directory and the last suffix: "out/app.exe" gives
        // "app", and "app-1.2" gives "app-1". The name is set whether or not --cache was given.
        line.package.cacheName = std::filesystem::path(line.operands[1]).stem().string();
    }
    // Asks for the effective variant, so defaults count: "build --level 5" is refused for linux,
    // where the default is faithful, but passes with --target windows. Testing this in applyOption
    // would go wrong when --target or --variant comes after --level.
    if (line.level && effectiveVariant(line) != Variant::Compressed) {
        usageError("--level applies to the compressed variant only");
    }
    // blob defaults to stored, so there --keep-setuid needs --variant faithful beside it; build
    // for linux has that variant by default.
    if (line.keepSetuid && effectiveVariant(line) != Variant::Faithful) {
        usageError("--keep-setuid applies to the faithful variant only");
    }
    checkPackageOptions(line);
    return line;
}

// An explicit --variant wins. blob takes no --target, so its default is fixed; otherwise the
// target decides. Use this instead of line.variant, which stays empty when the option was not
// given. Whether a given variant suits the target is not checked here.
Variant effectiveVariant(const CommandLine& line) {
    if (line.variant) {
        return *line.variant;
    }
    if (line.subcommand == Subcommand::Blob) {
        return Variant::Stored;
    }
    return line.target == Target::Windows ? Variant::Compressed : Variant::Faithful;
}

// An explicit --arch wins, even for windows, where checkPackageOptions then refuses anything but
// x86_64. The linux default is the packer's own architecture, so the same command without --arch
// can write different launchers on different machines.
Architecture effectiveArchitecture(const CommandLine& line) {
    if (line.architecture) {
        return *line.architecture;
    }
    return line.target == Target::Windows ? Architecture::X86_64 : kOwnArchitecture;
}

std::string versionText() {
    return std::string("onefile-pack ") + ONEFILE_VERSION;
}

const char* helpText() {
    return R"(Usage:
  onefile-pack blob --entry REL [--variant stored|faithful|compressed] [--level N]
                    [--keep-setuid] [--quiet] SOURCE_DIR OUT
  onefile-pack list BLOB|LAUNCHER
  onefile-pack link [--target linux|windows] [--arch x86_64|aarch64] [PACKAGE OPTIONS]
                    [--quiet] BLOB OUT
  onefile-pack build --entry REL [--target linux|windows] [--arch x86_64|aarch64]
                     [--variant faithful|stored|compressed] [--level N]
                     [--keep-setuid] [PACKAGE OPTIONS] [--quiet] SOURCE_DIR OUT
  onefile-pack --version
  onefile-pack --help

Packs an application directory into attached data and puts it into a
single-file launcher. Needs no compiler, assembler or linker: the launchers
come prebuilt, beside this program.

Subcommands:
  blob    Write the attached data of SOURCE_DIR to OUT: the entry named by
          --entry first, then every other regular file and symbolic link below
          SOURCE_DIR in byte-wise order of their relative paths (the faithful
          variant: every directory too, after what it holds). The same input
          gives the same bytes.
  list    Print one line per entry of the attached data BLOB, or of the
          attached data that a LAUNCHER written by link or build carries
          (linux or windows; first checked against the size and checksum
          that the packer recorded in it), three fields separated by tabs.
          Stored and compressed variants: the flags ("x" executable, "l"
          symbolic link, "-" not set); the size in bytes or "-> " and the
          link target; the name. Faithful variant: the kind
          ("f" file, "l" symbolic link, "d" directory, "h" hard link) and for
          files and directories the mode in octal; the size, "-> " and the
          link target, "=> " and the earlier entry a hard link names, or "-"
          for a directory; the name. Names and link targets stay on their
          line: a newline, tab and carriage return show as \n, \t and \r,
          other control characters (bytes below 0x20, and 0x7F) as \xNN and
          a backslash as \\, except the compressed variant's separator "\",
          which stays as it is. Checks the whole blob, trailer included, on
          the way.
  link    Write a launcher that carries the attached data BLOB to OUT (mode
          0755): a copy of the target's prebuilt launcher with BLOB appended
          (as its last loadable segment on linux, as a section on windows) and
          its package settings filled in. BLOB is taken byte for byte; if it
          does not check out as the target's variant, or (windows) holds a
          package that build would refuse, a warning says why. For
          linux, a BLOB of 16 MiB or more starts on a 2 MiB boundary, so that
          a kernel whose page cache holds the launcher in huge pages maps it
          with them (the file then has a hole of up to 2 MiB, which takes no
          space on disk). The same input gives the same bytes.
  build   blob and link in one step. For windows it refuses a package that
          Windows would not run: names that Windows cannot create (device
          names such as CON or NUL.txt, < > : " | ? *, control characters, a
          trailing dot or space, names that differ only in case, paths too
          long below a typical %TEMP%); an entry that is not an x86-64 DLL
          exporting run_code or an x86-64 console or GUI program; a DLL that
          the entry (or a DLL of the package it loads) imports and that is
          neither beside the entry (or, for a DLL entry, at the top of
          SOURCE_DIR) nor one of Windows' own. For linux the entry must be
          a program of the launcher's architecture or a script whose first
          line is "#!" and the path of its interpreter (without a carriage
          return: convert a script with Windows line ends).
          The attached data goes straight into OUT, never held whole in
          memory or in a temporary file; files of any size pack.

Options:
  --entry REL      Relative path below SOURCE_DIR of the application's entry
                   point: the executable that the linux launcher starts; for
                   windows a DLL exporting run_code, which the launcher loads
                   in a second process of its own, or a program (.exe), which
                   the launcher starts. With the stored variants it must be an
                   executable regular file.
                   No leading "/", no ".." components, no trailing "/";
                   "." components and doubled "/" are dropped ("./bin/app"
                   is "bin/app").
  --variant V      "faithful" (build's default for the linux target): names as
                   bytes with "/" separators; every file's and directory's
                   mode and modification time, empty directories, symbolic
                   links as links and hard links as links to one copy.
                   "stored" (blob's default; linux): the same names, an
                   executable flag per file, symbolic links kept as links;
                   files get the modes that the umask gives, directories
                   0700, no times, no empty directories. "compressed" (the
                   default for the windows target): one zstd frame, UTF-16
                   names with "\" separators; symbolic links are packed as the
                   regular files they point to, which must lie inside
                   SOURCE_DIR; names must be valid UTF-8. build takes only a
                   variant that the target's launcher reads.
  --keep-setuid    Faithful variant: keep setuid and setgid bits. Without it
                   they are dropped, with a warning per entry: whoever
                   unpacks the package owns its files.
  --level N        zstd compression level of the compressed variant (default
                   19). The frame always has a content checksum and a window
                   of at most 2^27 bytes. It is made on every core, and is
                   the same whatever the number of cores.
  --target T       The launcher to write: "linux" (the default, a static
                   program that runs on any Linux of its architecture) or
                   "windows" (an .exe for x86-64 Windows 8 and later).
  --arch A         The processor the launcher runs on: "x86_64" or "aarch64"
                   (linux only). Default: this machine's for linux, x86_64 for
                   windows. Any machine packs for either; the attached data is
                   the same.
  --launcher-dir DIR
                   The directory with the prebuilt launcher files of the
                   target: launcher-linux-x86_64 or launcher-linux-aarch64 for
                   linux;
                   launcher-windows-x86_64.exe, launcher-windows.ico and
                   launcher-windows.manifest for windows. Without it, the
                   first of these that holds them: ../lib/onefile beside this
                   program's directory (an installed tree or this build tree),
                   and for windows ../../windows/lib/onefile (the windows
                   preset's build tree beside this one, as in build/release
                   and build/windows).
  --quiet          No progress line. Otherwise blob, link and build show
                   on standard error, when it is a terminal, how far they
                   are: files and bytes done of the total, the rate and the
                   time left, a few times a second; the line is erased when
                   they end.
  --version        Alone: print this program's version.
  -h, --help       Show this text.

Package options (link and build):
  --run-directory SPEC
                   Where the launcher unpacks, as a spec of literal text and
                   placeholders in braces, expanded at run time. Default:
                   {TEMP}/onefile_{PID}_{TIME_US}_{RANDOM} (linux) and
                   {TEMP}\onefile_{PID}_{TIME_US}_{RANDOM} (windows).
                   Placeholders: {TEMP}, {HOME}, {CACHE_DIR}, {PROGRAM},
                   {PROGRAM_BASE}, {PROGRAM_DIR}, {PID}, {TIME}, {TIME_US},
                   {RANDOM}, {DIGEST} (the attached data's checksum, 16
                   hexadecimal digits); for windows also {COMPANY},
                   {PRODUCT}, {VERSION}, {FILE_VERSION} and
                   {PRODUCT_VERSION}. At most 1023 bytes
                   (linux) or UTF-16 code units (windows).
  --argv0 WHAT     linux: the application's argv[0]: "launcher" (the default),
                   the launcher's own path, or "entry", the entry's path in
                   the run directory (for an interpreter that looks for its
                   files beside itself, or a program that takes its command
                   from its name).
  --arg TEXT       linux: an argument that the application gets before the
                   user's arguments. May be given more than once.
  --env NAME=VALUE linux: a variable set for the application. May be given
                   more than once.
                   In --arg and --env, {RUN_DIRECTORY} stands for the run
                   directory; other braces are kept as they are. Together
                   the --arg texts, and the --env texts, take at most 4096
                   bytes with a terminator each.
  --cache          A persistent run directory, unpacked once: the first run
                   unpacks into a fresh directory and publishes it under its
                   name with one rename, later runs start from it at once,
                   and no run removes it; a later run removes the package's
                   other versions that no run uses. Default place:
                   {CACHE_DIR}/onefile/NAME-{DIGEST}, NAME being OUT's file
                   name without its suffix and {DIGEST} the checksum of the
                   attached data; a --run-directory given with it must hold
                   {DIGEST}. Where the place is open to other users, a run
                   warns and unpacks into the temporary directory instead.
                   To clear the cache, remove {CACHE_DIR}/onefile (nothing
                   breaks: the next run unpacks again).
  --company TEXT   windows: the company in the version resource and behind
                   {COMPANY} (default "Talvex").
  --product TEXT   windows: the product name in the version resource and
                   behind {PRODUCT} (default "Onefile Application").
  --version V      windows: one to four numbers from 0 to 65535 separated by
                   dots (default 1.0.0): the file and product version of the
                   version resource and the text behind {VERSION},
                   {FILE_VERSION} and {PRODUCT_VERSION}.
  --description TEXT
                   windows: the file description in the version resource
                   (default: the product name).
  --icon FILE.ico  windows: the program's icon (default: the launcher's own).
  --subsystem S    windows, for a run_code DLL entry: "windows" (the default),
                   a GUI program that a console does not wait for, or
                   "console", which a console waits for and shares with the
                   application. A program entry's launcher takes the
                   program's own subsystem.
  --system-dll NAME
                   windows: a DLL that every system running the package has,
                   though not among the DLLs of Windows that the packer
                   knows; the entry may import it. May be given more than once.
  Texts are UTF-8 and at most 255 UTF-16 code units long.

Names and link targets must be shorter than 1024 bytes (compressed variant:
1024 UTF-16 code units). Special files (fifos, sockets, devices) and
unreadable files are refused, and so is an OUT inside SOURCE_DIR or in
place of any input (SOURCE_DIR, BLOB, a launcher file, the icon). An unknown
option is named. On any error onefile-pack prints one line on standard
error, leaves OUT untouched and exits with status 2.
)";
}

}  // namespace pack
