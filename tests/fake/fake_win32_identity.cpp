#include "fake_win32_naming.h"
#include "fake_win32_state.h"
#include "platform/win32_identity.h"

namespace fake_win32 {

void setProcessId(unsigned long id) {
    state().naming.processId = id;
}

void setSystemTime(uint64_t fileTime) {
    state().naming.systemTime = fileTime;
}

void setPerformanceCounter(int64_t counter) {
    state().naming.performanceCounter = counter;
}

void setTickStep(uint64_t step) {
    state().naming.tickStep = step;
}

int performanceCounterReads() {
    return state().naming.performanceCounterReads;
}

}  // namespace fake_win32

namespace win32 {

unsigned long currentProcessId() {
    return fake_win32::state().naming.processId;
}

uint64_t systemTimeAsFileTime() {
    return fake_win32::state().naming.systemTime;
}

int64_t performanceCounter() {
    ++fake_win32::state().naming.performanceCounterReads;
    return fake_win32::state().naming.performanceCounter;
}

uint64_t tickCount() {
    auto& naming = fake_win32::state().naming;
    const uint64_t now = naming.tickCount;
    naming.tickCount += naming.tickStep;
    return now;
}

// As the C runtime's wide class, which holds the digits of other scripts too;
// the Arabic-Indic ones stand for them here.
bool isDigitCharacter(WideChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'\u0660' && c <= u'\u0669');
}

}  // namespace win32
