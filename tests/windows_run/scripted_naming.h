#pragma once

// Stand-ins for the Windows naming (its own suite tests it over the fake
// layer), so that the run sequence's tests choose each answer it gets, its
// own path included, which the real naming computes once per process.

#include <string>
#include <vector>

namespace scripted_naming {

/// The run directory that the built-in spec expands to: C:\Temp\onefile_
/// followed by the TALVEX_ONEFILE_PARENT value at expansion time, as "{PID}"
/// would give it. A spec with "{RANDOM}" draws a value when
/// TALVEX_ONEFILE_RANDOM is unset ("drawN", stored there); from the second
/// draw on the name ends in "_N". "{HOME}" gives the fake's home directory.
inline constexpr const char16_t* kRunDirectoryPrefix = u"C:\\Temp\\onefile_";
/// A spec with "{DIGEST}" gives this, followed by the digest's 16 digits.
inline constexpr const char16_t* kCachedRunDirectoryPrefix = u"C:\\Cache\\onefile\\app-";

/// Random bytes come fresh on every call: the nth call's bytes are all n.

/// Forgets the scripted answers and the calls.
void reset();

/// The built-in spec does not expand.
void failSpecExpansion();
/// makeFullPath makes a fatal stop.
void failFullPath();
/// resolveFinalPath turns path into finalPath; any other path stays.
void setNormalisedPath(std::u16string path, std::u16string finalPath);

/// The naming operations called, in order, as "name argument".
const std::vector<std::string>& calls();

}  // namespace scripted_naming
