/*
 * Imitates processes, threads and jobs with plain records, so that code which starts, waits for
 * and kills children can be tested without real ones. A handle is the address of its record, and a
 * child's script decides whether a wait, or only a termination, ends it. Tests script the outcome
 * first, let the code under test make its calls, and then read the call log. One mutex guards all
 * of this state, and one condition variable wakes threads that wait for a process to end or for
 * another thread to start waiting.
 */
#include <algorithm>

#include "fake_win32.h"
#include "fake_win32_run_state.h"
#include "fake_win32_state.h"
#include "platform/win32_process.h"

namespace fake_win32 {

// Not recursive: the public functions lock it, so the helpers they share (logRunCall, objectOf,
// handleText, newObject, endProcess) expect it to be held already and must not lock it themselves.
std::mutex& runMutex() {
    static std::mutex mutex;
    return mutex;
}

// Shared by waiters with different conditions, so signal it with notify_all and give each wait a
// predicate. A single wake-up could reach a thread whose condition is still false.
std::condition_variable& runChanged() {
    static std::condition_variable changed;
    return changed;
}

void logRunCall(std::string call) {
    state().run.calls.push_back(std::move(call));
}

namespace {

RunState& run() {
    return state().run;
}

KernelObject* objectOf(void* handle) {
    // Compares addresses before anything is dereferenced, so a null or foreign pointer gives null
    // instead of a bad read.
    for (KernelObject& object : run().objects) {
        if (&object == handle) {
            return &object;
        }
    }
    return nullptr;
}

/// "name" for a handle of the fake, with " (closed)" once it was closed.
std::string handleText(void* handle) {
    KernelObject* object = objectOf(handle);
    if (object == nullptr) {
        return "(unknown handle)";
    }
    return object->closed ? object->name + " (closed)" : object->name;
}

// The address of the new record becomes the handle. Records must therefore neither move nor be
// erased while a test may still use a handle; closing one only sets a flag.
KernelObject* newObject(std::string name, ChildScript script = {}, unsigned long processId = 0) {
    run().objects.push_back({std::move(name), false, false, script, processId});
    return &run().objects.back();
}

void endProcess(KernelObject& process, unsigned long exitCode) {
    // The first end wins. If a wait ended a child with scripted code 3, a later terminateProcess
    // with code 1 leaves 3 in place.
    if (!process.ended) {
        process.ended = true;
        process.script.exitCode = exitCode;
        runChanged().notify_all();
    }
}

}  // namespace

void addProcess(unsigned long id, std::u16string imagePath) {
    std::lock_guard lock(runMutex());
    run().processes[id] = std::move(imagePath);
}

void scriptChild(ChildScript script) {
    std::lock_guard lock(runMutex());
    // Stays in force for each later createProcess until another script replaces it.
    run().nextChild = script;
}

void failJobCreation() {
    std::lock_guard lock(runMutex());
    run().jobCreationFails = true;
}

void failJobAssignment() {
    std::lock_guard lock(runMutex());
    run().jobAssignmentFails = true;
}

void scriptJobProcesses(std::vector<unsigned long> counts) {
    std::lock_guard lock(runMutex());
    // Each activeJobProcesses call uses up one count, and an empty queue reads as 0. The counts
    // {2, 1} give 2, 1, 0, 0.
    run().jobProcessCounts.assign(counts.begin(), counts.end());
}

void failCreateProcess(win32::ErrorCode code) {
    std::lock_guard lock(runMutex());
    run().createProcessFailure = code;
}

void onChildStart(std::function<void()> hook) {
    std::lock_guard lock(runMutex());
    run().childStartHook = std::move(hook);
}

std::vector<StartedProcess> startedProcesses() {
    std::lock_guard lock(runMutex());
    // Returns a copy, made under the lock, because another thread may start a process while the
    // test looks at the result.
    return run().started;
}

// Gives a child handle directly, leaving no trace in the call log or in startedProcesses.
win32::ProcessHandle startChildForTest(ChildScript script) {
    std::lock_guard lock(runMutex());
    return newObject("child", script);
}

void awaitInfiniteWait() {
    std::unique_lock lock(runMutex());
    // Returns at once if a thread already waits without limit. Otherwise it sleeps until
    // waitForProcess raises the counter, which lets a test act only when the other thread is
    // really blocked.
    runChanged().wait(lock, [] { return run().infiniteWaiters > 0; });
}

std::vector<std::string> runCalls() {
    std::lock_guard lock(runMutex());
    return run().calls;
}

std::vector<std::string> runCalls(const std::string& name) {
    std::lock_guard lock(runMutex());
    std::vector<std::string> selected;
    for (const std::string& call : run().calls) {
        // The added space keeps a name from matching a longer one that begins with it: OpenProcess
        // selects "OpenProcess 7" but would not select "OpenProcessToken 7".
        if (call == name || call.starts_with(name + " ")) {
            selected.push_back(call);
        }
    }
    return selected;
}

bool closeKernelObject(void* handle) {
    std::lock_guard lock(runMutex());
    KernelObject* object = objectOf(handle);
    if (object == nullptr) {
        return false;
    }
    // Logged before the flag is set, so a first close shows the bare name and a second close of
    // the same handle shows " (closed)".
    logRunCall("CloseHandle " + handleText(handle));
    object->closed = true;
    return true;
}

}  // namespace fake_win32

namespace win32 {

using fake_win32::logRunCall;
using fake_win32::runMutex;
using fake_win32::state;

ProcessHandle openProcessForQuery(unsigned long processId) {
    std::lock_guard lock(runMutex());
    std::string name = "process " + std::to_string(processId);
    logRunCall("OpenProcess " + std::to_string(processId));
    auto& processes = state().run.processes;
    if (!processes.contains(processId)) {
        state().lastError = fake_win32::kErrorInvalidParameter;
        return nullptr;
    }
    fake_win32::ChildScript running;
    // A process the code did not start must not end just because somebody waits for it; only
    // terminateProcess ends this one.
    running.end = fake_win32::ChildEnd::onlyWhenTerminated;
    return fake_win32::newObject(name, running, processId);
}

unsigned long processImageFileName(ProcessHandle process, WideChar* buffer,
                                   unsigned long capacity) {
    std::lock_guard lock(runMutex());
    logRunCall("K32GetModuleFileNameExW " + fake_win32::handleText(process));
    fake_win32::KernelObject* object = fake_win32::objectOf(process);
    if (object == nullptr || object->closed) {
        return 0;
    }
    // The handle has to come from openProcessForQuery, whose id is known to be in the map; at()
    // throws for an id that is not.
    const std::u16string& path = state().run.processes.at(object->processId);
    // As the call does: a path too long is cut to fit, its terminator included.
    size_t length = std::min<size_t>(path.size(), capacity - 1);
    std::copy_n(path.c_str(), length, buffer);
    buffer[length] = 0;
    // Unlike ownModuleFileName, a cut path returns the length written: 20 characters into capacity
    // 10 return 9, so capacity minus one is the sign of a possible cut.
    return static_cast<unsigned long>(length);
}

bool createProcess(const WideChar* applicationName, WideChar* commandLine,
                   const StandardHandles& handles, bool suspended, ProcessHandle* process,
                   ThreadHandle* thread) {
    std::function<void()> hook;
    {
        std::lock_guard lock(runMutex());
        logRunCall("CreateProcessW " + fake_win32::toUtf8(applicationName) +
                   (suspended ? " suspended" : ""));
        if (state().run.createProcessFailure) {
            state().lastError = *state().run.createProcessFailure;
            return false;
        }
        state().run.started.push_back({applicationName, commandLine, handles});
        *process = fake_win32::newObject("child", state().run.nextChild);
        *thread = fake_win32::newObject("thread");
        // Copied out so that it can run after the lock is released. A hook that calls back into
        // the fake would otherwise block for ever on the mutex its own thread holds.
        hook = state().run.childStartHook;
    }
    if (hook) {
        hook();
    }
    return true;
}

void resumeThread(ThreadHandle thread) {
    std::lock_guard lock(runMutex());
    logRunCall("ResumeThread " + fake_win32::handleText(thread));
}

JobHandle createKillOnCloseJob() {
    std::lock_guard lock(runMutex());
    logRunCall("CreateJobObjectW kill-on-close");
    if (state().run.jobCreationFails) {
        return nullptr;
    }
    return fake_win32::newObject("job");
}

bool assignProcessToJob(JobHandle job, ProcessHandle process) {
    std::lock_guard lock(runMutex());
    logRunCall("AssignProcessToJobObject " + fake_win32::handleText(job) + " " +
               fake_win32::handleText(process));
    return !state().run.jobAssignmentFails;
}

unsigned long activeJobProcesses(JobHandle job) {
    std::lock_guard lock(runMutex());
    logRunCall("QueryInformationJobObject " + fake_win32::handleText(job));
    std::deque<unsigned long>& counts = state().run.jobProcessCounts;
    if (counts.empty()) {
        return 0;
    }
    const unsigned long count = counts.front();
    counts.pop_front();
    return count;
}

void terminateJob(JobHandle job, unsigned int exitCode) {
    std::lock_guard lock(runMutex());
    logRunCall("TerminateJobObject " + fake_win32::handleText(job) + " " +
               std::to_string(exitCode));
    // Makes the next activeJobProcesses call report 0, as if the whole job had died at once.
    state().run.jobProcessCounts.clear();
}

bool processIsAlive(unsigned long processId) {
    std::lock_guard lock(runMutex());
    return state().run.processes.contains(processId);
}

unsigned long waitForProcess(ProcessHandle process, unsigned long milliseconds) {
    std::unique_lock lock(runMutex());
    bool infinite = milliseconds == kInfinite;
    logRunCall("WaitForSingleObject " + fake_win32::handleText(process) + " " +
               (infinite ? std::string("INFINITE") : std::to_string(milliseconds)));
    fake_win32::KernelObject* object = fake_win32::objectOf(process);
    if (object == nullptr || object->closed) {
        return 0xFFFFFFFF;  // WAIT_FAILED
    }
    fake_win32::ChildEnd end = object->script.end;
    // A whenWaited child ends on any wait, a withinGracePeriod child only on a wait with a time
    // limit, even one of 0 milliseconds. No real time passes in either case.
    if (end == fake_win32::ChildEnd::whenWaited ||
        (end == fake_win32::ChildEnd::withinGracePeriod && !infinite)) {
        fake_win32::endProcess(*object, object->script.exitCode);
    }
    if (object->ended) {
        return kWaitObject0;
    }
    if (!infinite) {
        return fake_win32::kWaitTimeout;
    }
    // Raised and announced while the lock is held, so awaitInfiniteWait sees it only once this
    // thread has released the mutex inside the wait below. From then on endProcess, reached
    // through terminateProcess, can wake it.
    ++state().run.infiniteWaiters;
    fake_win32::runChanged().notify_all();
    fake_win32::runChanged().wait(lock, [object] { return object->ended; });
    --state().run.infiniteWaiters;
    return kWaitObject0;
}

bool processExitCode(ProcessHandle process, unsigned long* exitCode) {
    std::lock_guard lock(runMutex());
    logRunCall("GetExitCodeProcess " + fake_win32::handleText(process));
    fake_win32::KernelObject* object = fake_win32::objectOf(process);
    if (object == nullptr || object->closed || object->script.exitCodeFails) {
        state().lastError = fake_win32::kErrorInvalidParameter;
        return false;
    }
    // Windows reports this same value for a running process, so a child scripted to exit with 259
    // cannot be told from one still running.
    constexpr unsigned long kStillActive = 259;
    *exitCode = object->ended ? object->script.exitCode : kStillActive;
    return true;
}

void terminateProcess(ProcessHandle process, unsigned int exitCode) {
    std::lock_guard lock(runMutex());
    logRunCall("TerminateProcess " + fake_win32::handleText(process) + " " +
               std::to_string(exitCode));
    fake_win32::KernelObject* object = fake_win32::objectOf(process);
    if (object != nullptr && !object->closed) {
        fake_win32::endProcess(*object, exitCode);
    }
}

}  // namespace win32
