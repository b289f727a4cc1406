// SPDX-License-Identifier: MIT
#include "crypt/wipe.h"

#include <cstring>

namespace tavo {

void SecureWipe(void* data, std::size_t size) noexcept {
    if (size == 0)
        return;
    std::memset(data, 0, size);
    // Tells the compiler that the zeros may be read, so it cannot drop the memset
    // as a dead store even when the memory is freed right after.
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

} // namespace tavo
