#include "crypt/wipe.h"

namespace tavo {

void SecureWipe(void* data, std::size_t size) noexcept {
    // Writes through a volatile pointer count as observable, so they survive
    // dead-store elimination even when the memory is freed right after.
    volatile auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

} // namespace tavo
