#pragma once

// Which role a launcher process plays. The parent role unpacks and starts the
// child role, a second process of the same executable, which finds its parent
// through TALVEX_ONEFILE_PARENT.

/// True only when TALVEX_ONEFILE_PARENT holds the decimal id of a live process
/// other than this one whose executable, normalised, is this launcher's own.
/// Anything else (unset, empty, not a number, a process that cannot be opened
/// or runs another executable) gives the parent role.
bool isChildRole();
