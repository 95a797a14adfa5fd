#include "run/windows/command_line.h"

#include "char_text.h"
#include "run/fatal_stop.h"

namespace {

constexpr WideChar kSpace = ' ';
constexpr WideChar kQuote = '"';
constexpr WideChar kBackslash = '\\';

// The line under construction; length is kept here so that an append never
// rescans the whole line.
struct LineCursor {
    WideChar* text;
    size_t length;
};

constexpr size_t kMaximumLength = kChildCommandLineCapacity - 1;

void appendCharacter(LineCursor& line, WideChar c) {
    if (line.length == kMaximumLength) {
        fatalStop("the child command line");
    }
    line.text[line.length++] = c;
    line.text[line.length] = 0;
}

void appendBackslashes(LineCursor& line, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        appendCharacter(line, kBackslash);
    }
}

// The characters that the splitter would take as a separator or a quote, plus
// line feed and vertical tab, which some consumers treat as white space. An
// empty argument needs its quotes too: written plain, it would vanish.
bool needsQuotes(const WideChar* argument) {
    if (argument[0] == 0) {
        return true;
    }
    for (const WideChar* c = argument; *c != 0; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\v' || *c == kQuote) {
            return true;
        }
    }
    return false;
}

void appendPlain(LineCursor& line, const WideChar* argument) {
    size_t length = textLength(argument);
    if (length > kMaximumLength - line.length) {
        fatalStop("the child command line");
    }
    for (size_t i = 0; i <= length; ++i) {
        line.text[line.length + i] = argument[i];
    }
    line.length += length;
}

// Backslashes mean something to the splitter only in front of a double quote,
// so they are held back until the next character shows whether they must be
// doubled: before the argument's own quotes (which get one more to escape
// them) and before the closing quote.
void appendQuoted(LineCursor& line, const WideChar* argument) {
    appendCharacter(line, kQuote);
    size_t pendingBackslashes = 0;
    for (const WideChar* c = argument; *c != 0; ++c) {
        if (*c == kBackslash) {
            ++pendingBackslashes;
        } else if (*c == kQuote) {
            appendBackslashes(line, 2 * pendingBackslashes + 1);
            appendCharacter(line, kQuote);
            pendingBackslashes = 0;
        } else {
            appendBackslashes(line, pendingBackslashes);
            appendCharacter(line, *c);
            pendingBackslashes = 0;
        }
    }
    appendBackslashes(line, 2 * pendingBackslashes);
    appendCharacter(line, kQuote);
}

}  // namespace

void buildChildCommandLine(WideChar* commandLine, const WideChar* modulePath,
                           const WideChar* const* arguments, int count) {
    LineCursor line{commandLine, 0};
    commandLine[0] = 0;
    for (int i = 0; i < count; ++i) {
        const WideChar* argument = i == 0 ? modulePath : arguments[i];
        if (i > 0) {
            appendCharacter(line, kSpace);
        }
        if (argument == nullptr) {
            fatalStopWithMessage("Error, the child command line has a missing argument.");
        }
        if (needsQuotes(argument)) {
            appendQuoted(line, argument);
        } else {
            appendPlain(line, argument);
        }
    }
}
