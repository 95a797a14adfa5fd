/*
 * Looks an errno value up in a constant table by linear search and hands back a string literal, so
 * the pointer stays valid for the whole run and is not the caller's to free.
 */
#include "run/linux/error_text.h"

#include <errno.h>
#include <stddef.h>

namespace {

struct ErrorText {
    int error;
    const char* text;
};

// The order of the rows does not matter, since the numbers differ; ETXTBSY, for one, gives "Text
// file busy".
constexpr ErrorText kErrorTexts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EXDEV, "Invalid cross-device link"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {EROFS, "Read-only file system"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
};

}  // namespace

const char* errorText(int error) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.error == error) {
            return entry.text;
        }
    }
    // Reached for 0 and negative numbers too; the result is never null, so Line::add can read it
    // unchecked.
    return "Unknown error";
}
