#pragma once

// The timed rounds: every method on every payload and target, interleaved in
// a shuffled order per round, inputs read into the page cache before each run.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "payloads.h"

namespace bench {

struct Target {
    std::string label;           // "shm", "disk"
    std::filesystem::path root;  // a private directory below the target
    std::string fileSystem;      // as statfs names it
    /// The cache directory (XDG_CACHE_HOME) of the persistent run
    /// directories' later starts: a second private directory on the target,
    /// kept over the rounds.
    std::filesystem::path keptCache;
};

enum class Method {
    Launcher,        // launcher-linux with the payload, trivial application
    FreshLauncher,   // the same, packed anew just before the run
    RereadLauncher,  // the same, dropped from the page cache and run once before
    StartupFloor,    // the trivial application alone
    ForkFloor,       // a program that only forks, execs the application and waits
    CloneFloor,      // the same with vfork, linked statically as the launcher is
    SyscallFloor,    // a program that makes, runs and removes a known tree
    ByteFloor,       // dd bs=1M of the payload's bytes into one file, then rm
    MetadataFloor,   // launcher-linux with the same tree of empty files
    Tar,             // tar -xf of the same tree, then rm -rf
    Interrupt,       // SIGINT to a running launcher until it is reaped
    CompressedWalk,  // the compressed variant's walk over the real file system
    ZstdTar,         // zstd -dc | tar -x of the same tree
    DecodeOurs,      // the compressed walk writing nothing
    DecodeZstd,      // zstd -d to /dev/null
    CachedFirst,     // a launcher built with --cache, its cache empty: unpacks and publishes
    CachedLater,     // the same, its run directory published by an earlier run
    PackStored,      // onefile-pack build for linux (the faithful variant)
    TarCreate,       // tar -cf of the same tree
    PackCompressed,  // onefile-pack blob --variant compressed at level 19
    TarZstd,         // tar -chf - | zstd -19 -T0 of the same tree
};

/// The payloads whose launcher also runs with a persistent run directory.
/// tiny shows what is left of a later start when there is nothing to unpack.
inline constexpr const char* kPersistentRunDirectoryPayloads[] = {"big", "py", "tiny"};
/// The compressed variant is packed at the packer's default level.
inline constexpr int kPackingLevel = 19;

struct Job {
    Method method;
    const Payload* payload;  // null for the start-up floor
    const Target* target;    // null for the decode-only methods and the start-up floor
    int level;               // compressed methods only
};

/// The launcher's own report of one run, in microseconds.
struct Split {
    double prepare = 0;
    double unpack = 0;
    double start = 0;
    double remove = 0;
};

struct Launchers {
    std::map<std::string, std::filesystem::path> full;   // by payload name
    std::map<std::string, std::filesystem::path> empty;  // the metadata floor
    /// The launchers of the page-cache comparison, by payload name: packed
    /// anew before each run, or dropped from the page cache and run once.
    std::map<std::string, std::filesystem::path> fresh;
    std::map<std::string, std::filesystem::path> reread;
    /// Built with --cache: a persistent run directory.
    std::map<std::string, std::filesystem::path> cached;
};

/// How bench-syscall-floor copies the bytes.
enum class FloorCopy { Write, Sendfile, CopyFileRange };

struct Programs {
    std::filesystem::path bin;  // bench-app, the floors, bench-compressed-walk, onefile-pack
    std::filesystem::path zstd;
    std::filesystem::path tar;
    std::filesystem::path dd;
    std::filesystem::path rm;
    FloorCopy floorCopy = FloorCopy::Sendfile;
};

struct RoundResults {
    /// Seconds per counted round, by jobKey.
    std::map<std::string, std::vector<double>> seconds;
    /// The launcher's split per counted round, by splitKey.
    std::map<std::string, std::vector<Split>> splits;
    /// Peak resident memory (KiB) and output size (bytes) per counted
    /// round, by jobKey, for the packing methods.
    std::map<std::string, std::vector<double>> peakKibibytes;
    std::map<std::string, std::vector<double>> outputBytes;
};

std::string jobKey(Method method, const std::string& payload, const std::string& where);
std::string jobKey(const Job& job);
std::string splitKey(Method method, const std::string& payload, const std::string& target);

/// Packs the tree into a launcher at `launcher` with build's further
/// options; the packer is in bin.
void packLauncher(const std::filesystem::path& bin, const std::filesystem::path& tree,
                  const std::filesystem::path& launcher,
                  const std::vector<std::string>& options = {});

/// Drops the launcher from the page cache and runs it once, untimed: its
/// pages are then as a first run after a reboot leaves them.
void rereadLauncher(const std::filesystem::path& launcher, const Target& target);

/// What rounds run: every method on every payload and target that it applies
/// to; the fresh and the re-read launcher too on the payloads in pageCache.
std::vector<Job> allJobs(const std::vector<Payload>& payloads, const std::vector<Target>& targets,
                         const std::vector<std::string>& pageCache);

/// The variants that the packing comparison packs.
struct PackVariants {
    bool stored = true;
    bool compressed = true;
};

/// Packing every payload with onefile-pack, stored (build for linux) and
/// compressed (blob at kPackingLevel), against tar and tar | zstd, on target:
/// the variants asked for.
std::vector<Job> packingJobs(const std::vector<Payload>& payloads, const Target& target,
                             PackVariants variants);

/// `warmUpRounds` discarded rounds, then `rounds` counted ones. The packing
/// jobs need none: their inputs are read into the page cache before each
/// run, and a warm-up round of level-19 frames would take minutes.
RoundResults runRounds(const std::vector<Job>& jobs, int rounds, const Launchers& launchers,
                       const Programs& programs, const std::filesystem::path& scratch,
                       int warmUpRounds = 1);

}  // namespace bench
