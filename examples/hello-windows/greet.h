#pragma once

#ifdef HELLO_WINDOWS_BUILDING_GREET
#define HELLO_GREET_API __declspec(dllexport)
#else
#define HELLO_GREET_API __declspec(dllimport)
#endif

/// The greeting line, formatted from the data file's text and a name. A C
/// interface, so that no C++ object crosses between the two DLLs.
extern "C" HELLO_GREET_API const wchar_t* greetingFor(const wchar_t* text, const wchar_t* name);
