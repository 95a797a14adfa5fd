#pragma once

// The worked example of the faithful variant, as the documentation of the
// attached data shows it byte by byte: the packer must write exactly these
// bytes for the tree they describe, and the walk must make that tree.

#include <cstdint>
#include <vector>

namespace faithful_example {

inline constexpr int64_t kFileTime = 1700000000;  // 2023-11-14 22:13:20 UTC
inline constexpr uint32_t kFileNanoseconds = 500000000;
inline constexpr int64_t kLinkTime = 1700000000;
inline constexpr int64_t kDirectoryTime = 1700000001;
inline constexpr int64_t kEmptyDirectoryTime = 1700000002;

// run     file, mode 0755, abc
// d/h     hard link to run
// d/x     symbolic link to ../run
// d       directory, mode 0750, after what it holds
// e       empty directory, mode 0700
inline const std::vector<unsigned char> kBytes = {
    0x5A, 0x45, 0x5A,                                // "ZEZ"
    0x72, 0x75, 0x6E, 0x00,                          // name run
    0x66,                                            // 'f' regular file
    0xED, 0x01,                                      // mode 0755
    0x00, 0xF1, 0x53, 0x65, 0x00, 0x00, 0x00, 0x00,  // seconds 1700000000
    0x00, 0x65, 0xCD, 0x1D,                          // nanoseconds 500000000
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // size 3
    0x61, 0x62, 0x63,                                // abc
    0x64, 0x2F, 0x68, 0x00,                          // name d/h
    0x68,                                            // 'h' hard link
    0x72, 0x75, 0x6E, 0x00,                          // to run
    0x64, 0x2F, 0x78, 0x00,                          // name d/x
    0x6C,                                            // 'l' symbolic link
    0x00, 0xF1, 0x53, 0x65, 0x00, 0x00, 0x00, 0x00,  // seconds 1700000000
    0x00, 0x00, 0x00, 0x00,                          // nanoseconds 0
    0x2E, 0x2E, 0x2F, 0x72, 0x75, 0x6E, 0x00,        // ../run
    0x64, 0x00,                                      // name d
    0x64,                                            // 'd' directory
    0xE8, 0x01,                                      // mode 0750
    0x01, 0xF1, 0x53, 0x65, 0x00, 0x00, 0x00, 0x00,  // seconds 1700000001
    0x00, 0x00, 0x00, 0x00,                          // nanoseconds 0
    0x65, 0x00,                                      // name e
    0x64,                                            // 'd' directory
    0xC0, 0x01,                                      // mode 0700
    0x02, 0xF1, 0x53, 0x65, 0x00, 0x00, 0x00, 0x00,  // seconds 1700000002
    0x00, 0x00, 0x00, 0x00,                          // nanoseconds 0
    0x00,                                            // end marker
    0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // trailer: 101
};

}  // namespace faithful_example
