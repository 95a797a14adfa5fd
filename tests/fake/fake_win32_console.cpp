/*
 * Answers the console and command-line calls from values that tests store in the run state
 * beforehand. Setters and calls hold the same run mutex, and each call is logged before its
 * outcome is decided, so a failing one still shows in the log.
 */
#include "fake_win32.h"
#include "fake_win32_run_state.h"
#include "fake_win32_state.h"
#include "platform/win32_console.h"

namespace fake_win32 {

void failConsoleControlHandler() {
    std::lock_guard lock(runMutex());
    state().run.consoleHandlerFails = true;
}

win32::ConsoleControlHandler registeredConsoleHandler() {
    std::lock_guard lock(runMutex());
    return state().run.consoleHandler;
}

void setCommandLine(std::u16string line, std::vector<std::u16string> arguments) {
    std::lock_guard lock(runMutex());
    state().run.commandLine = std::move(line);
    state().run.arguments = std::move(arguments);
}

void failSplitCommandLine(win32::ErrorCode code) {
    std::lock_guard lock(runMutex());
    state().run.splitFailure = code;
}

}  // namespace fake_win32

namespace win32 {

using fake_win32::logRunCall;
using fake_win32::runMutex;
using fake_win32::state;

bool addConsoleControlHandler(ConsoleControlHandler handler) {
    std::lock_guard lock(runMutex());
    logRunCall("SetConsoleCtrlHandler");
    if (state().run.consoleHandlerFails) {
        return false;
    }
    state().run.consoleHandler = handler;
    return true;
}

StandardHandles standardHandles() {
    std::lock_guard lock(runMutex());
    logRunCall("GetStdHandle");
    // Only the addresses are used: three distinct, non-null handles that stay the same for the
    // whole process.
    static int input, output, error;
    return {&input, &output, &error};
}

const WideChar* commandLine() {
    std::lock_guard lock(runMutex());
    logRunCall("GetCommandLineW");
    return state().run.commandLine.c_str();
}

// The line is logged but not parsed; the arguments are those given to setCommandLine.
WideChar** splitCommandLine(const WideChar* line, int* count) {
    std::lock_guard lock(runMutex());
    logRunCall("CommandLineToArgvW " + fake_win32::toUtf8(line));
    if (state().run.splitFailure) {
        state().lastError = *state().run.splitFailure;
        return nullptr;
    }
    // The array and the strings it points into live in the run state, so a result lasts until the
    // next split, setCommandLine or reset.
    auto& pointers = state().run.argumentPointers;
    pointers.clear();
    for (std::u16string& argument : state().run.arguments) {
        pointers.push_back(argument.data());
    }
    // The closing null is not counted: two arguments give three pointers and a count of 2.
    pointers.push_back(nullptr);
    *count = static_cast<int>(state().run.arguments.size());
    return pointers.data();
}

}  // namespace win32
