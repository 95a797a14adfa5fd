#pragma once

/// The text that strerror gives for the error numbers that the clean-up's and
/// the application start's system calls report, from a constant table: no
/// locale, no allocation, so it may run inside the signal handler and in a
/// child that shares the launcher's memory. Other numbers read "Unknown error".
const char* errorText(int error);
