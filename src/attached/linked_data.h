#pragma once

#include <cstdint>

// The attached data as the packer links it into a launcher: a read-only byte
// array and its total length, header to the end of the trailer.
extern "C" const unsigned char onefileAttachedData[];
extern "C" const uint64_t onefileAttachedDataLength;
