// SPDX-License-Identifier: MIT
#pragma once
// Wiping of secrets: keys, expanded keys and every buffer that held plain text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavo {

// Overwrites size bytes with zeros in a way the compiler may not drop.
void SecureWipe(void* data, std::size_t size) noexcept;

template <class T> void SecureWipeObject(T& object) noexcept {
    SecureWipe(&object, sizeof object);
}

// An allocator that wipes every block before giving it back, so that a growing
// buffer leaves no copy of its contents behind in freed memory.
template <class T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* pointer, std::size_t count) noexcept {
        SecureWipe(pointer, count * sizeof(T));
        std::allocator<T>{}.deallocate(pointer, count);
    }
    // resize() leaves the new bytes as they are, without a pass of zeros that costs
    // as much as encoding them: every caller writes them before reading them.
    template <class U> void construct(U* pointer) noexcept {
        static_assert(std::is_trivially_default_constructible_v<U>);
        ::new (static_cast<void*>(pointer)) U;
    }
    template <class U, class... Arguments> void construct(U* pointer, Arguments&&... arguments) {
        ::new (static_cast<void*>(pointer)) U(std::forward<Arguments>(arguments)...);
    }
    template <class U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

using TSecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// The same memory seen as bytes or as text: texts are bytes in a code page.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view AsText(std::span<const std::uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace tavo
