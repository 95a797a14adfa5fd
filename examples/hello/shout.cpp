#include <cctype>
#include <cstddef>

/// The plug-in's one export: upper-cases text in place.
extern "C" void shout(char* text) {
    for (; *text != 0; ++text) {
        *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
    }
}
