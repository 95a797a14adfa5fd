// The --wrap entry points of system_seam.h: each goes to the model while the
// seam is active and to the C library's own function otherwise.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

#include "seams/system_model.h"

namespace model = system_seam::model;

extern "C" {

// The linker's --wrap option sends each call of fopen to __wrap_fopen and binds __real_fopen to
// the C library's function. A wrapper must therefore fall back to the __real_ name: a plain fopen
// here would come back to the wrapper.
FILE* __real_fopen(const char* path, const char* mode);
size_t __real_fwrite(const void* bytes, size_t size, size_t count, FILE* file);
int __real_fclose(FILE* file);
int __real_setvbuf(FILE* file, char* buffer, int mode, size_t size);
int __real_fileno(FILE* file);
int __real_fstat(int descriptor, struct stat* status);
int __real_fchmod(int descriptor, mode_t mode);
int __real_mkdir(const char* path, mode_t mode);
int __real_access(const char* path, int how);
int __real_unlink(const char* path);
int __real_symlink(const char* target, const char* path);
char* __real_getenv(const char* name);
int __real_setenv(const char* name, const char* value, int overwrite);

// The model is not told the mode: while the seam is active each open is an open for writing, even
// one that asks for "r".
FILE* __wrap_fopen(const char* path, const char* mode) {
    return model::active() ? model::openForWriting(path) : __real_fopen(path, mode);
}

size_t __wrap_fwrite(const void* bytes, size_t size, size_t count, FILE* file) {
    // The stream decides here, not active(), so a FILE that the C library opened before the seam
    // became active still goes back to the C library.
    if (!model::ownsFile(file)) {
        return __real_fwrite(bytes, size, count, file);
    }
    // fwrite reports whole elements, so the byte count is divided by size: 10 bytes taken of
    // 4-byte elements are 2. A size of zero is answered first, since the division would trap on
    // it.
    return size == 0 ? 0 : model::write(bytes, size * count, file) / size;
}

int __wrap_fclose(FILE* file) {
    return model::ownsFile(file) ? model::close(file) : __real_fclose(file);
}

// The model's files have no buffer to set.
int __wrap_setvbuf(FILE* file, char* buffer, int mode, size_t size) {
    return model::ownsFile(file) ? 0 : __real_setvbuf(file, buffer, mode, size);
}

int __wrap_fileno(FILE* file) {
    return model::ownsFile(file) ? model::descriptorOf(file) : __real_fileno(file);
}

int __wrap_fstat(int descriptor, struct stat* status) {
    return model::ownsDescriptor(descriptor) ? model::statDescriptor(descriptor, status)
                                             : __real_fstat(descriptor, status);
}

int __wrap_fchmod(int descriptor, mode_t mode) {
    return model::ownsDescriptor(descriptor) ? model::changeMode(descriptor, mode)
                                             : __real_fchmod(descriptor, mode);
}

int __wrap_mkdir(const char* path, mode_t mode) {
    return model::active() ? model::makeDirectory(path, mode) : __real_mkdir(path, mode);
}

// The walk asks only whether a path exists (F_OK).
int __wrap_access(const char* path, int how) {
    return model::active() ? model::testExistence(path) : __real_access(path, how);
}

// A path carries no sign of who owns it, so the calls that take one can only go by active().
int __wrap_unlink(const char* path) {
    return model::active() ? model::removeLink(path) : __real_unlink(path);
}

int __wrap_symlink(const char* target, const char* path) {
    return model::active() ? model::makeSymlink(target, path) : __real_symlink(target, path);
}

// The cast only meets getenv's signature. The text belongs to the model's environment: callers
// must not write to it, nor keep it past a new value for that name or the seam's end.
char* __wrap_getenv(const char* name) {
    return model::active() ? const_cast<char*>(model::variable(name)) : __real_getenv(name);
}

int __wrap_setenv(const char* name, const char* value, int overwrite) {
    return model::active() ? model::assignVariable(name, value, overwrite != 0)
                           : __real_setenv(name, value, overwrite);
}

}  // extern "C"
