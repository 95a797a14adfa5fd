#include "windows_argv_split.h"

namespace {

bool isSeparator(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Element 0 is a program path, which cannot hold a double quote, so neither
// splitter gives backslashes a meaning there.
std::u16string takeProgramName(std::u16string_view line, size_t& at, WindowsSplitRules rules) {
    std::u16string name;
    if (rules == WindowsSplitRules::shell) {
        if (at < line.size() && line[at] == u'"') {
            for (++at; at < line.size() && line[at] != u'"'; ++at) {
                name += line[at];
            }
            if (at < line.size()) {
                ++at;  // the closing quote; whatever follows starts the next element
            }
            return name;
        }
        for (; at < line.size() && !isSeparator(line[at]); ++at) {
            name += line[at];
        }
        return name;
    }
    bool quoted = false;
    for (; at < line.size() && (quoted || !isSeparator(line[at])); ++at) {
        if (line[at] == u'"') {
            quoted = !quoted;
        } else {
            name += line[at];
        }
    }
    return name;
}

// One element after the first: backslashes count only in front of a double
// quote, where each pair gives one backslash and an odd one left over makes
// the quote literal; an unescaped quote toggles quoting.
std::u16string takeArgument(std::u16string_view line, size_t& at, WindowsSplitRules rules) {
    std::u16string argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !isSeparator(line[at]))) {
        char16_t c = line[at];
        if (c == u'\\') {
            size_t run = 0;
            for (; at < line.size() && line[at] == u'\\'; ++at) {
                ++run;
            }
            bool beforeQuote = at < line.size() && line[at] == u'"';
            argument.append(beforeQuote ? run / 2 : run, u'\\');
            if (beforeQuote && run % 2 == 1) {
                argument += u'"';
                ++at;
            }
        } else if (c == u'"') {
            if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
                argument += u'"';
                at += 2;
                quoted = rules == WindowsSplitRules::runtimeLibrary;
            } else {
                quoted = !quoted;
                ++at;
            }
        } else {
            argument += c;
            ++at;
        }
    }
    return argument;
}

void skipSeparators(std::u16string_view line, size_t& at) {
    while (at < line.size() && isSeparator(line[at])) {
        ++at;
    }
}

}  // namespace

std::vector<std::u16string> splitWindowsCommandLine(std::u16string_view line,
                                                    WindowsSplitRules rules) {
    std::vector<std::u16string> elements;
    if (line.empty()) {
        return elements;
    }
    size_t at = 0;
    elements.push_back(takeProgramName(line, at, rules));
    for (skipSeparators(line, at); at < line.size(); skipSeparators(line, at)) {
        elements.push_back(takeArgument(line, at, rules));
    }
    return elements;
}
