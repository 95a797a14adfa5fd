#pragma once

// The console and the command line: the control handler that ends a run on
// Ctrl+C or a closing console, the standard handles and the launcher's own
// command line as the system holds it.

#include "platform/wide_char.h"
#include "platform/win32_process.h"

namespace win32 {

/// A HandlerRoutine: the control type in, TRUE when handled.
using ConsoleControlHandler = int (*)(unsigned long controlType);

/// SetConsoleCtrlHandler(handler, TRUE); false on failure.
bool addConsoleControlHandler(ConsoleControlHandler handler);

/// GetStdHandle for STD_INPUT_HANDLE, STD_OUTPUT_HANDLE and STD_ERROR_HANDLE,
/// as they come (null or INVALID_HANDLE_VALUE included).
StandardHandles standardHandles();

/// GetCommandLineW.
const WideChar* commandLine();

/// CommandLineToArgvW: the arguments and their count, never freed; null on
/// failure, see lastError.
WideChar** splitCommandLine(const WideChar* line, int* count);

}  // namespace win32
