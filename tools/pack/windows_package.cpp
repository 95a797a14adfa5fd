/*
 * Checks whether a package could run on Windows and writes what the launcher must know into its
 * image. The file list comes either from compressed attached data or from the source entries, and
 * in both cases the first file is the entry. A reviewer checks the names, then the entry, then
 * follows DLL imports from file to file, and collects problems together with a launch plan.
 * prepareWindowsLauncher ties this together: it reads the settings already in the launcher, runs
 * the review, turns problems into an error or warnings, and writes the plan last.
 */
#include "windows_package.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "attached/format.h"
#include "attached/package_settings.h"
#include "mapped_file.h"
#include "pack_error.h"
#include "pe_launcher.h"
#include "unicode_names.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

using WindowsRecord = WindowsPackageSettings<char16_t>;

// Offsets from the start of the settings record. The record is instantiated with char16_t because
// wchar_t has four bytes on Linux, which would shift the fields.
constexpr uint64_t kEntryKindField = offsetof(WindowsRecord, entryKind);
constexpr uint64_t kSubsystemField = offsetof(WindowsRecord, subsystem);
constexpr uint64_t kExternalModulesField = offsetof(WindowsRecord, externalModules);
constexpr uint64_t kSpecField =
    offsetof(WindowsRecord, common) + offsetof(PackageSettings<char16_t>, runDirectorySpec);

// The DLLs of Windows 8 and later that applications import, and that an
// application must not bring itself. API sets (api-ms-win-*, ext-ms-win-*)
// are names of the loader's own and count as well.
constexpr std::string_view kSystemDlls[] = {
    "advapi32.dll",    "authz.dll",
    "avifil32.dll",    "avrt.dll",
    "bcrypt.dll",      "cabinet.dll",
    "cfgmgr32.dll",    "clusapi.dll",
    "comctl32.dll",    "comdlg32.dll",
    "credui.dll",      "crypt32.dll",
    "cryptbase.dll",   "cryptnet.dll",
    "cryptui.dll",     "d2d1.dll",
    "d3d10.dll",       "d3d10_1.dll",
    "d3d11.dll",       "d3d12.dll",
    "d3d9.dll",        "d3dcompiler_47.dll",
    "dbgeng.dll",      "dbghelp.dll",
    "dcomp.dll",       "ddraw.dll",
    "dhcpcsvc.dll",    "dhcpcsvc6.dll",
    "dinput8.dll",     "dnsapi.dll",
    "dsound.dll",      "dwmapi.dll",
    "dwrite.dll",      "dxgi.dll",
    "dxva2.dll",       "esent.dll",
    "evr.dll",         "fltlib.dll",
    "gdi32.dll",       "gdiplus.dll",
    "glu32.dll",       "hid.dll",
    "hlink.dll",       "httpapi.dll",
    "icm32.dll",       "imagehlp.dll",
    "imm32.dll",       "iphlpapi.dll",
    "kernel32.dll",    "kernelbase.dll",
    "ksuser.dll",      "ktmw32.dll",
    "logoncli.dll",    "lz32.dll",
    "mapi32.dll",      "mf.dll",
    "mfplat.dll",      "mfplay.dll",
    "mfreadwrite.dll", "mgmtapi.dll",
    "mlang.dll",       "mmdevapi.dll",
    "mpr.dll",         "msacm32.dll",
    "mscms.dll",       "msctf.dll",
    "msdmo.dll",       "msi.dll",
    "msimg32.dll",     "msvcp_win.dll",
    "msvcrt.dll",      "msvfw32.dll",
    "mswsock.dll",     "ncrypt.dll",
    "netapi32.dll",    "netutils.dll",
    "newdev.dll",      "normaliz.dll",
    "ntdll.dll",       "ntdsapi.dll",
    "odbc32.dll",      "ole32.dll",
    "oleacc.dll",      "oleaut32.dll",
    "oledlg.dll",      "opengl32.dll",
    "pdh.dll",         "powrprof.dll",
    "profapi.dll",     "propsys.dll",
    "psapi.dll",       "rasapi32.dll",
    "rpcrt4.dll",      "rstrtmgr.dll",
    "samcli.dll",      "sechost.dll",
    "secur32.dll",     "sensapi.dll",
    "setupapi.dll",    "sfc.dll",
    "shcore.dll",      "shell32.dll",
    "shlwapi.dll",     "snmpapi.dll",
    "srvcli.dll",      "sspicli.dll",
    "t2embed.dll",     "tapi32.dll",
    "tdh.dll",         "ucrtbase.dll",
    "urlmon.dll",      "user32.dll",
    "userenv.dll",     "usp10.dll",
    "uxtheme.dll",     "version.dll",
    "wer.dll",         "wevtapi.dll",
    "winbio.dll",      "windowscodecs.dll",
    "winhttp.dll",     "wininet.dll",
    "winmm.dll",       "winscard.dll",
    "winspool.drv",    "wintrust.dll",
    "winusb.dll",      "wlanapi.dll",
    "wldap32.dll",     "wmi.dll",
    "ws2_32.dll",      "wsock32.dll",
    "wtsapi32.dll",    "xinput1_4.dll",
    "xinput9_1_0.dll", "xmllite.dll",
};

// Folds ASCII only and ignores the locale, which is enough for comparing with the table above.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    });
    return lower;
}

// The fallback keeps a message printable when the name has an unpaired surrogate.
std::string utf8(const std::u16string& text) {
    return utf16ToUtf8(text).value_or("?");
}

// Text that is not valid UTF-8 becomes "?", which as a file name is then refused by
// windowsNameProblem for that very character.
std::u16string utf16(const std::string& text) {
    return utf8ToUtf16(text).value_or(u"?");
}

// "bin\app.exe" gives "bin"; a name without a backslash gives the empty string, which stands for
// the run directory itself.
std::u16string directoryOf(const std::u16string& name) {
    const size_t separator = name.rfind(u'\\');
    return separator == std::u16string::npos ? std::u16string() : name.substr(0, separator);
}

std::u16string baseNameOf(const std::u16string& name) {
    const size_t separator = name.rfind(u'\\');
    return separator == std::u16string::npos ? name : name.substr(separator + 1);
}

/// Whether the file needs its facts read: the entry, and the files that the
/// loader could take for its DLLs, beside it or at the top.
bool needsFacts(bool isEntry, const std::u16string& directory,
                const std::u16string& entryDirectory) {
    // This must cover every directory that isSearchedDirectory accepts. Otherwise checkPackagedDll
    // would find no facts for a DLL and report it as not being one.
    return isEntry || directory == entryDirectory || directory.empty();
}

// ---- reading the package back from its attached data

/// The entry stream of a compressed blob, decoded front to back.
class EntryStream {
  public:
    // Opens the file and checks the three header bytes, which leaves the file position at the
    // start of the zstd frame. The path is kept by reference and must outlive the stream.
    explicit EntryStream(const fs::path& path)
        : path_(path),
          file_(std::fopen(path.c_str(), "rb"), std::fclose),
          context_(ZSTD_createDCtx(), ZSTD_freeDCtx) {
        if (!file_) {
            throw PackError("cannot read '" + path.string() + "': " + errnoText(errno));
        }
        if (!context_) {
            throw PackError("cannot create a zstd decompression context");
        }
        std::array<unsigned char, kHeaderSize> header{};
        if (std::fread(header.data(), 1, header.size(), file_.get()) != header.size() ||
            header[0] != kAttachedMagic0 || header[1] != kAttachedMagic1 ||
            header[2] != kCompressedVariant) {
            fail("not compressed attached data");
        }
        // The buffer sizes that zstd recommends for streaming.
        input_.resize(ZSTD_DStreamInSize());
        output_.resize(ZSTD_DStreamOutSize());
    }

    // Delivers exactly count bytes or throws. A null destination discards them, which is how file
    // contents are skipped: the stream is compressed, so they must be decoded all the same.
    void read(unsigned char* destination, uint64_t count) {
        while (count > 0) {
            // One step may produce no output although it took in input, so the loop tests again
            // instead of assuming that bytes are there.
            if (outputPosition_ == outputSize_) {
                step();
                continue;
            }
            const size_t piece =
                static_cast<size_t>(std::min<uint64_t>(count, outputSize_ - outputPosition_));
            if (destination != nullptr) {
                std::copy_n(output_.data() + outputPosition_, piece, destination);
                destination += piece;
            }
            outputPosition_ += piece;
            count -= piece;
        }
    }

    // Names are stored as little-endian UTF-16 units with a zero unit at the end: 41 00 is "A". An
    // empty result is the end marker of the entry list.
    std::u16string readName() {
        std::u16string name;
        for (;;) {
            std::array<unsigned char, 2> unit{};
            read(unit.data(), unit.size());
            const auto value = static_cast<char16_t>(unit[0] | unit[1] << 8);
            if (value == 0) {
                return name;
            }
            // Bounds the loop on data that never holds a zero unit. The terminator is tested
            // first, so a name of exactly the capacity is still accepted.
            if (name.size() == kEntryNameCapacity) {
                fail("a name does not end");
            }
            name += value;
        }
    }

    uint64_t readSize() {
        std::array<unsigned char, 8> bytes{};
        read(bytes.data(), bytes.size());
        return readLittleEndian64(bytes.data());
    }

  private:
    [[noreturn]] void fail(const std::string& problem) const {
        throw PackError(path_.string() + ": " + problem);
    }

    // Refills the output buffer with the next decoded piece. Called only when the previous piece
    // is used up, since it overwrites it.
    void step() {
        if (frameDone_) {
            fail("the entries go on past the end of the frame");
        }
        // Input is read only when zstd has consumed all of the last block; at the end of the file
        // the size becomes 0.
        if (in_.pos == in_.size) {
            in_.size = std::fread(input_.data(), 1, input_.size(), file_.get());
            in_.src = input_.data();
            in_.pos = 0;
        }
        ZSTD_outBuffer out{output_.data(), output_.size(), 0};
        const size_t result = ZSTD_decompressStream(context_.get(), &out, &in_);
        if (ZSTD_isError(result)) {
            fail(std::string("the frame does not decode: ") + ZSTD_getErrorName(result));
        }
        // zstd returns 0 once the frame is decoded and flushed completely. Output of this last
        // step is still handed out; only a request for more fails.
        frameDone_ = result == 0;
        // Without new input zstd may still have output to flush, so the frame counts as cut short
        // only when neither is left. Without this test read() would loop forever.
        if (out.pos == 0 && in_.size == 0 && !frameDone_) {
            fail("the frame is cut short");
        }
        outputSize_ = out.pos;
        outputPosition_ = 0;
    }

    const fs::path& path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context_;
    std::vector<unsigned char> input_;
    std::vector<unsigned char> output_;
    ZSTD_inBuffer in_{nullptr, 0, 0};
    // The bytes from outputPosition_ up to outputSize_ are decoded but not yet delivered.
    size_t outputSize_ = 0;
    size_t outputPosition_ = 0;
    bool frameDone_ = false;
};

// ---- the review

std::string shown(const std::u16string& name) {
    return "'" + utf8(name) + "'";
}

/// Where the loader looks for the entry's DLLs: beside the entry, and for a
/// run_code DLL also in the run directory itself, which the launcher adds to
/// the search path.
bool isSearchedDirectory(const std::u16string& directory, const std::u16string& entryDirectory,
                         WindowsEntryKind kind) {
    // With the entry "bin\app.dll", both "bin" and the run directory are searched; with
    // "bin\app.exe", only "bin".
    return directory == entryDirectory ||
           (kind == WindowsEntryKind::RunCodeDll && directory.empty());
}

// Carries out one review. Problems and plan build up in review_ across the checks, so run() is
// meant to be called once per object.
class PackageReviewer {
  public:
    PackageReviewer(const std::vector<WindowsPackageFile>& files,
                    const WindowsReviewRequest& request)
        : files_(files), request_(request) {
        for (const std::string& dll : request.systemDlls) {
            // Folded in the same way as the import names in checkImports, so that the lookup there
            // ignores case.
            namedSystemDlls_.insert(caseFoldedName(utf16(dll)));
        }
    }

    // Needs at least one file. Names are checked even when the entry turns out to be unusable, so
    // one run reports as much as it can.
    WindowsPackageReview run() {
        checkNames();
        const WindowsPackageFile& entry = files_.front();
        // A default that stands for a DLL entry; checkEntry replaces it with the program's own
        // subsystem.
        review_.plan.subsystem = request_.subsystem.value_or(kPeSubsystemGui);
        if (!entry.facts) {
            problem("entry " + shown(entry.name) +
                    " is not a Windows program or DLL: " + entry.notPeBecause);
            return review_;
        }
        checkEntry(entry, *entry.facts);
        // checkEntry has already reported another machine type, and comparing its imports with
        // x86-64 DLLs would only add misleading problems.
        if (entry.facts->machine == kPeMachineAmd64) {
            checkImports();
        }
        return review_;
    }

  private:
    void problem(std::string line) { review_.problems.push_back(std::move(line)); }

    void checkNames() {
        std::vector<std::u16string> names;
        for (const WindowsPackageFile& file : files_) {
            names.push_back(file.name);
            if (auto why = windowsNameProblem(file.name)) {
                problem("name " + shown(file.name) + " cannot be made on Windows: " + *why);
            }
            // The 1 is the backslash between directory and name: with a directory of 52 units, a
            // name of 4042 gives 4095 and just fits.
            const size_t length = request_.typicalRunDirectoryLength + 1 + file.name.size();
            if (length > kLongestUnpackedPath) {
                problem("name " + shown(file.name) + " is too long: below a typical run " +
                        "directory its path has " + std::to_string(length) +
                        " characters, and the launcher unpacks paths of at most " +
                        std::to_string(kLongestUnpackedPath));
            }
        }
        // All names are compared together, so this has to wait until the loop has collected them.
        if (auto clash = firstCaseClash(names)) {
            problem("names " + shown(clash->first) + " and " + shown(clash->second) +
                    " differ only in case, and Windows would make them one");
        }
    }

    // Applies the stricter limit for files that Windows itself loads, so it is called for the
    // entry and imported DLLs only. With a directory of 52 units, a name of 206 gives 259 and
    // passes; 207 is reported.
    void checkLoadablePath(const WindowsPackageFile& file, const char* what) {
        const size_t length = request_.typicalRunDirectoryLength + 1 + file.name.size();
        if (length > kLongestLoadablePath) {
            problem(std::string(what) + " " + shown(file.name) +
                    " is too long a name: below a typical run directory its path has " +
                    std::to_string(length) + " characters, and Windows loads programs and DLLs " +
                    "from paths of at most " + std::to_string(kLongestLoadablePath));
        }
    }

    // Settles the plan's entry kind, and for a program also its subsystem. An early return leaves
    // the remaining plan fields at their defaults.
    void checkEntry(const WindowsPackageFile& entry, const PeFacts& facts) {
        WindowsLaunchPlan& plan = review_.plan;
        if (facts.machine != kPeMachineAmd64) {
            problem("entry " + shown(entry.name) + " is built for " + peMachineName(facts.machine) +
                    ", and the launcher runs x86-64 programs");
            return;
        }
        checkLoadablePath(entry, "entry");
        if (facts.isDll) {
            plan.entryKind = WindowsEntryKind::RunCodeDll;
            // Export names are compared exactly, including case.
            if (std::ranges::find(facts.exports, "run_code") == facts.exports.end()) {
                problem("entry " + shown(entry.name) +
                        " is a DLL without the export run_code, which the launcher calls "
                        "(or name a program, an .exe, as the entry)");
            }
            return;
        }
        plan.entryKind = WindowsEntryKind::Executable;
        if (facts.subsystem != kPeSubsystemGui && facts.subsystem != kPeSubsystemConsole) {
            problem("entry " + shown(entry.name) + " is a program of subsystem " +
                    std::to_string(facts.subsystem) + ", neither a console nor a GUI program");
            return;
        }
        // The request loses to the program's header: a difference is reported, and the plan takes
        // the program's value below. An equal value passes silently.
        if (request_.subsystem && *request_.subsystem != facts.subsystem) {
            problem("--subsystem applies to a run_code DLL entry; the launcher of " +
                    shown(entry.name) + " takes its subsystem (" +
                    (facts.subsystem == kPeSubsystemConsole ? "console" : "windows") + ")");
        }
        plan.subsystem = facts.subsystem;
    }

    // Walks the import graph breadth first from the entry. Each import is resolved to a packaged
    // file if a searched directory has one, and otherwise counts as external, so a packaged DLL is
    // preferred to one of Windows with the same name.
    void checkImports() {
        const std::u16string entryDirectory = directoryOf(files_.front().name);
        std::map<std::u16string, size_t> searched;   // folded base name -> file
        std::map<std::u16string, size_t> elsewhere;  // the same, in any other directory
        for (size_t i = 0; i < files_.size(); ++i) {
            const std::u16string directory = directoryOf(files_[i].name);
            const std::u16string key = caseFoldedName(baseNameOf(files_[i].name));
            if (isSearchedDirectory(directory, entryDirectory, review_.plan.entryKind)) {
                // Beside the entry comes first in the search order.
                if (!searched.contains(key) || directory == entryDirectory) {
                    searched[key] = i;
                }
            } else {
                // Used only to improve the message for a missing DLL; the first file with the name
                // is kept.
                elsewhere.emplace(key, i);
            }
        }
        std::set<std::u16string> external;
        // Holds indices into files_, beginning with the entry at 0. The set beside it keeps DLLs
        // that import each other from being visited forever.
        std::vector<size_t> queue{0};
        std::set<size_t> queued{0};
        // Runs by index because the queue grows inside the loop, which would invalidate iterators.
        for (size_t next = 0; next < queue.size(); ++next) {
            const WindowsPackageFile& module = files_[queue[next]];
            // The facts are present here: run() has checked the entry's, and checkPackagedDll
            // those of every DLL that was queued.
            for (const std::string& import : module.facts->imports) {
                const std::u16string key = caseFoldedName(utf16(import));
                if (const auto found = searched.find(key); found != searched.end()) {
                    // The check comes before the insertion, so a DLL that cannot be loaded is
                    // reported for each importer and never queued.
                    if (checkPackagedDll(files_[found->second], module) &&
                        queued.insert(found->second).second) {
                        queue.push_back(found->second);
                    }
                    continue;
                }
                // Recorded once per folded name, in the spelling met first, and even if the DLL
                // turns out to be missing below. The entry's own imports come first, which matters
                // when the launcher's field cannot hold them all.
                if (external.insert(key).second) {
                    review_.plan.externalModules.push_back(import);
                }
                if (isWindowsSystemDll(import) || namedSystemDlls_.contains(key)) {
                    continue;
                }
                std::string line = "'" + import + "', which " + shown(module.name) +
                                   " imports, is neither in the package beside the entry nor a "
                                   "DLL of Windows";
                // For example, an import of x.dll with only "plugins\x.dll" in the package gets
                // this hint.
                if (const auto other = elsewhere.find(key); other != elsewhere.end()) {
                    line += " (the package has " + shown(files_[other->second].name) +
                            ", where Windows does not look for it)";
                }
                problem(line +
                        ": add it, or name it with --system-dll if every system that "
                        "runs the package has it");
            }
        }
    }

    /// True when the DLL can be loaded, so that its own imports matter.
    bool checkPackagedDll(const WindowsPackageFile& dll, const WindowsPackageFile& importer) {
        const std::string context =
            shown(dll.name) + ", which " + shown(importer.name) + " imports,";
        // Without facts the file could not be read as a PE image, and notPeBecause holds the
        // reason.
        if (!dll.facts) {
            problem(context + " is not a DLL: " + dll.notPeBecause);
            return false;
        }
        if (dll.facts->machine != kPeMachineAmd64) {
            problem(context + " is built for " + peMachineName(dll.facts->machine) +
                    ", not x86-64");
            return false;
        }
        // A path that is too long is reported but does not return false, so the DLL's own imports
        // are still followed.
        checkLoadablePath(dll, "DLL");
        return true;
    }

    // Both references must stay valid until run() returns.
    const std::vector<WindowsPackageFile>& files_;
    const WindowsReviewRequest& request_;
    std::set<std::u16string> namedSystemDlls_;
    WindowsPackageReview review_;
};

// ---- the launcher's record

std::u16string recordText(const ImageBytes& launcher, uint64_t offset, size_t capacity) {
    // Reads UTF-16 units up to a zero. A field with no zero within its capacity is an error, not a
    // text cut off at the end.
    std::u16string text;
    for (size_t i = 0; i < capacity; ++i) {
        const auto unit = static_cast<char16_t>(launcher.u16(offset + 2 * i));
        if (unit == 0) {
            return text;
        }
        text += unit;
    }
    launcher.fail("a text of its package settings has no terminator");
}

/// The external modules as the record holds them; warns when not all fit.
void writeExternalModules(ImageBytes& launcher, uint64_t offset,
                          const std::vector<std::string>& modules) {
    std::u16string list;
    size_t recorded = 0;
    for (const std::string& module : modules) {
        const std::u16string name = utf16(module);
        // The 2 covers this name's terminator and the empty name that ends the list: "a.dll" in an
        // empty list needs 5 + 2 = 7 units.
        if (list.size() + name.size() + 2 > kExternalModulesCapacity) {
            break;
        }
        list += name;
        list += u'\0';
        ++recorded;
    }
    // Packing goes on, because the list serves only to name a missing DLL at run time.
    if (recorded < modules.size()) {
        warn("the launcher records " + std::to_string(recorded) + " of the " +
             std::to_string(modules.size()) +
             " DLLs that the application imports from Windows; a missing one of the others is "
             "not named at run time");
    }
    std::span<unsigned char> field = launcher.mutableRange(offset, 2 * kExternalModulesCapacity);
    // Clears whatever the field held before, and supplies the zero unit that closes the list after
    // the last name.
    std::ranges::fill(field, 0);
    for (size_t i = 0; i < list.size(); ++i) {
        // The launcher reads little-endian units, so the low byte goes first whatever the byte
        // order of the packing machine.
        field[2 * i] = static_cast<unsigned char>(list[i] & 0xFF);
        field[2 * i + 1] = static_cast<unsigned char>(list[i] >> 8);
    }
}

// Stores the plan in the settings record and patches the PE header to match. Both get the same
// subsystem and must not be changed separately.
void writePlan(ImageBytes& launcher, const RecordLocation& record, const WindowsLaunchPlan& plan) {
    launcher.setU32(
        record.fileOffset + kEntryKindField,
        plan.entryKind == WindowsEntryKind::Executable ? kEntryExecutable : kEntryRunCodeDll);
    launcher.setU32(record.fileOffset + kSubsystemField, plan.subsystem);
    writeExternalModules(launcher, record.fileOffset + kExternalModulesField, plan.externalModules);
    setPeSubsystem(launcher, plan.subsystem);
}

}  // namespace

bool isWindowsSystemDll(const std::string& name) {
    // API sets are matched by prefix, since their names are too many and too varied to list; the
    // rest must equal a table entry, extension included.
    const std::string lower = lowerAscii(name);
    return lower.starts_with("api-ms-win-") || lower.starts_with("ext-ms-") ||
           std::ranges::find(kSystemDlls, std::string_view(lower)) != std::end(kSystemDlls);
}

// Reads the entries in their stored order, each as name, size and contents, until the empty name.
// The contents are kept only while their facts are extracted.
std::vector<WindowsPackageFile> readWindowsPackageFiles(const fs::path& blob) {
    EntryStream stream(blob);
    std::vector<WindowsPackageFile> files;
    std::u16string entryDirectory;
    for (std::u16string name = stream.readName(); !name.empty(); name = stream.readName()) {
        WindowsPackageFile file;
        file.name = std::move(name);
        const uint64_t size = stream.readSize();
        const std::u16string directory = directoryOf(file.name);
        // An empty list marks the first file, the entry, so the file must not be appended before
        // needsFacts has been asked.
        if (files.empty()) {
            entryDirectory = directory;
        }
        if (needsFacts(files.empty(), directory, entryDirectory)) {
            std::vector<unsigned char> bytes(static_cast<size_t>(size));
            stream.read(bytes.data(), size);
            file.facts = readPeFacts(bytes, file.notPeBecause);
        } else {
            // The contents still have to be passed over, or the next name would be read from the
            // middle of them.
            stream.read(nullptr, size);
        }
        files.push_back(std::move(file));
    }
    // The review takes the first file as the entry and cannot work on an empty list.
    if (files.empty()) {
        throw PackError(blob.string() + ": the attached data holds no entry");
    }
    return files;
}

// Builds the same list from the source tree, before any blob exists. The entry must come first in
// entries, and an empty list gives an empty result.
std::vector<WindowsPackageFile> windowsPackageFilesOf(const std::vector<SourceEntry>& entries) {
    std::vector<WindowsPackageFile> files;
    std::u16string entryDirectory;
    for (const SourceEntry& entry : entries) {
        WindowsPackageFile file;
        file.name = utf16(entry.name);
        // The source names use slashes, whereas the name checks and directoryOf split at
        // backslashes.
        std::ranges::replace(file.name, u'/', u'\\');
        const std::u16string directory = directoryOf(file.name);
        if (files.empty()) {
            entryDirectory = directory;
        }
        if (needsFacts(files.empty(), directory, entryDirectory)) {
            // Mapped, not read: only the headers and the import and export
            // tables are touched, however large the file.
            const MappedFile mapped(entry.contentPath, entry.size);
            file.facts = readPeFacts(mapped.bytes(), file.notPeBecause);
        }
        files.push_back(std::move(file));
    }
    return files;
}

WindowsPackageReview reviewWindowsPackage(const std::vector<WindowsPackageFile>& files,
                                          const WindowsReviewRequest& request) {
    // The temporary reviewer lives until the end of this statement, and run() returns the review
    // by value.
    return PackageReviewer(files, request).run();
}

// Works on the launcher image in memory. The record must already hold its texts and run directory
// spec, because the path estimate is computed from them.
void prepareWindowsLauncher(ImageBytes& launcher, const RecordLocation& record,
                            const std::optional<std::vector<WindowsPackageFile>>& files,
                            const PackageOptions& options, const fs::path& output) {
    const WindowsTexts texts = windowsTextsOf(launcher, record);
    // The output's file name matters because a spec can contain the program's own path.
    TypicalRunDirectoryValues values{texts.company, texts.product, texts.version,
                                     utf16(output.filename().string())};
    WindowsReviewRequest request;
    request.subsystem = options.subsystem;
    request.systemDlls = options.systemDlls;
    request.typicalRunDirectoryLength = typicalRunDirectoryLength(
        recordText(launcher, record.fileOffset + kSpecField, kRunDirectorySpecCapacity), values);

    WindowsPackageReview review;
    // This plan stands when there are no files to review, and then the subsystem comes from the
    // options alone.
    review.plan.subsystem = options.subsystem.value_or(kPeSubsystemGui);
    if (files && !files->empty()) {
        review = reviewWindowsPackage(*files, request);
    }
    // When refusal is requested, the first problem ends the packing before the plan is written;
    // otherwise each one becomes a warning.
    for (const std::string& problem : review.problems) {
        if (options.refuseUnrunnableWindowsPackage) {
            throw PackError(problem);
        }
        warn(problem + "; linking it as it is");
    }
    // Written even after warnings, with whatever the review could settle.
    writePlan(launcher, record, review.plan);
}

}  // namespace pack
