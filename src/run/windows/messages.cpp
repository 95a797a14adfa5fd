#include "run/windows/messages.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "char_text.h"
#include "platform/win32_messages.h"
#include "run/fatal_stop.h"

namespace {

// A system text with a path of 4095 units filled in, twice, and the rest.
constexpr size_t kLineCapacity = 12288;

/// A line under construction; an append that does not fit ends it in "...",
/// so a cut is never silent.
struct MessageLine {
    WideChar text[kLineCapacity];
    size_t length;
    bool cut;
};

void append(MessageLine& line, const WideChar* text) {
    for (; *text != 0 && !line.cut; ++text) {
        if (line.length + 5 >= kLineCapacity) {  // "...", a line end and the NUL
            for (int i = 0; i < 3; ++i) {
                line.text[line.length++] = '.';
            }
            line.cut = true;
            break;
        }
        line.text[line.length++] = *text;
    }
    line.text[line.length] = 0;
}

void appendAscii(MessageLine& line, const char* text) {
    WideChar unit[2] = {0, 0};
    for (; *text != 0; ++text) {
        // System texts come narrow; US English ones are ASCII.
        unit[0] = static_cast<WideChar>(static_cast<unsigned char>(*text));
        append(line, unit);
    }
}

bool isDigit(WideChar c) {
    return c >= '0' && c <= '9';
}

// Process-wide: the messages come right before the process ends, on the
// thread that failed; two of them never overlap.
MessageLine messageLine;
WideChar systemText[kLineCapacity];
WideChar filledText[kLineCapacity];

/// The system's text for code, trimmed and with its inserts filled, in
/// filledText.
const WideChar* systemTextFor(win32::ErrorCode code, const WideChar* insert) {
    char* text = nullptr;
    unsigned long count = win32::formatSystemMessage(code, &text);
    if (count == 0 || text == nullptr) {
        // No text for the code (none in US English, say): the line keeps its form.
        static char unknown[] = "Unknown error";
        text = unknown;
        count = sizeof unknown - 1;
    }
    while (count > 0 && (text[count - 1] == '\r' || text[count - 1] == '\n')) {
        text[--count] = 0;
    }
    messageLine = {};
    appendAscii(messageLine, text);
    copyText(systemText, kLineCapacity, messageLine.text);  // same capacity
    if (insert == nullptr || !fillMessageInserts(systemText, insert, filledText, kLineCapacity)) {
        return systemText;
    }
    return filledText;
}

void printLine(const char* messageStart, const WideChar* module, const char* messageEnd,
               win32::ErrorCode code, const WideChar* insert) {
    const WideChar* text = systemTextFor(code, insert);
    messageLine = {};
    appendAscii(messageLine, messageStart);
    if (module != nullptr) {
        appendAscii(messageLine, " '");
        append(messageLine, module);
        appendAscii(messageLine, "'");
        appendAscii(messageLine, messageEnd);
    }
    // DWORD codes such as HRESULTs read as negative, as Windows' 32-bit long prints them.
    char number[32];
    snprintf(number, sizeof number, " ([Error %ld] ",
             static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(code))));
    appendAscii(messageLine, number);
    append(messageLine, text);
    appendAscii(messageLine, ")\n");
    if (messageLine.cut) {
        // The cut left room for the line end that it took.
        messageLine.text[messageLine.length++] = '\n';
        messageLine.text[messageLine.length] = 0;
    }
    win32::printWithWideText("%ls", messageLine.text);
}

}  // namespace

bool fillMessageInserts(const WideChar* text, const WideChar* insert, WideChar* filled,
                        size_t capacity) {
    size_t length = 0;
    auto put = [&](const WideChar* from, size_t count) {
        if (count >= capacity - length) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            filled[length++] = from[i];
        }
        filled[length] = 0;
        return true;
    };
    filled[0] = 0;
    for (size_t i = 0; text[i] != 0;) {
        if (text[i] != '%') {
            if (!put(text + i, 1)) {
                return false;
            }
            ++i;
            continue;
        }
        if (text[i + 1] == '%') {
            if (!put(text + i, 1)) {
                return false;
            }
            i += 2;
            continue;
        }
        // %n and %nn, maybe followed by a printf format between exclamation marks.
        size_t end = i + 1;
        unsigned number = 0;
        while (isDigit(text[end]) && end < i + 3) {
            number = number * 10 + static_cast<unsigned>(text[end++] - '0');
        }
        if (end > i + 1 && text[end] == '!') {
            size_t closing = end + 1;
            while (text[closing] != 0 && text[closing] != '!') {
                ++closing;
            }
            if (text[closing] == '!') {
                end = closing + 1;
            }
        }
        bool fills = number == 1 && end > i + 1;
        if (!(fills ? put(insert, textLength(insert)) : put(text + i, end - i))) {
            return false;
        }
        i = end;
    }
    return true;
}

void printWindowsError(const char* message, win32::ErrorCode code) {
    printLine(message, nullptr, nullptr, code, nullptr);
}

void printWindowsError(const char* message, win32::ErrorCode code, const WideChar* insert) {
    printLine(message, nullptr, nullptr, code, insert);
}

void printWindowsErrorNaming(const char* messageStart, const WideChar* module,
                             const char* messageEnd, win32::ErrorCode code,
                             const WideChar* insert) {
    printLine(messageStart, module, messageEnd, code, insert);
}

void failExpandSpec(const WideChar* spec) {
    win32::printWithWideText("Error, couldn't runtime expand spec '%ls'.\n", spec);
    exitAfterFailure(2);
}

void failOpenForWriting(const WideChar* targetPath) {
    win32::printWithWideText("Error, failed to open '%ls' for writing.\n", targetPath);
    exitAfterFailure(2);
}

void failUnsafeEntryName(const WideChar* name) {
    win32::printWithWideText(
        "Error, attached data holds a name that is not a path below the run directory: '%ls'.\n",
        name);
    exitAfterFailure(2);
}

void failUnpack(win32::ErrorCode code) {
    printWindowsError("Error, couldn't unpack file to target path.", code);
    exitAfterFailure(2);
}
