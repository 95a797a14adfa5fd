#pragma once

// The model behind system_seam.h, called by the wrapped C library functions
// while the seam is active. Each returns what the C library call would, with
// errno set on failure.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace system_seam::model {

bool active();

FILE* openForWriting(const char* path);
bool ownsFile(FILE* file);
size_t write(const void* bytes, size_t count, FILE* file);
int close(FILE* file);
int descriptorOf(FILE* file);

bool ownsDescriptor(int descriptor);
int statDescriptor(int descriptor, struct stat* status);
int changeMode(int descriptor, mode_t mode);

int makeDirectory(const char* path, mode_t mode);
int testExistence(const char* path);
int removeLink(const char* path);
int makeSymlink(const char* target, const char* path);

const char* variable(const char* name);
int assignVariable(const char* name, const char* value, bool overwrite);

}  // namespace system_seam::model
