#pragma once

/// The greeting line, formatted from the data file's text and a name.
const char* greetingFor(const char* text, const char* name);
