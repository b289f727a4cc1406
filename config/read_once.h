// SPDX-License-Identifier: MIT
#pragma once
// A setting read once per process, on first use, from any thread.
#include "crypt/exceptions.h"

#include <optional>

namespace tavo {

// What load() gives, made once on the first call for this Load (thread-safe) and
// kept for the life of the process. When load() threw Failure, every call throws a
// Failure with the same message again.
template <class Failure, class Load> const auto& ReadOnce(Load load) {
    using TValue = decltype(load());
    struct TCached {
        std::optional<TValue> value;
        std::optional<TText> failure;
    };
    static const TCached cached = [&] {
        TCached result;
        try {
            result.value.emplace(load());
        } catch (const Failure& failure) {
            result.failure = failure.Text();
        }
        return result;
    }();
    if (!cached.value)
        throw Failure(*cached.failure);
    return *cached.value;
}

} // namespace tavo
