#include "pack_error.h"

#include <cstring>

namespace pack {

std::string errnoText(int errorNumber) {
    return std::strerror(errorNumber);
}

}  // namespace pack
