// SPDX-License-Identifier: MIT
// The process's key ring, read from the environment's key sources on first use and
// kept for the life of the process.
#include "settings/key_store.h"

#include <mutex>
#include <optional>

namespace tavo {

namespace {

struct TRingCache {
    std::mutex mutex;
    std::shared_ptr<const TKeyRing> ring;
    std::optional<TText> failure;
    bool read = false;
};

TRingCache& RingCache() {
    static TRingCache cache;
    return cache;
}

std::shared_ptr<const TKeyRing> ReadTextKeyRing() {
    return std::make_shared<const TKeyRing>(KeyRingOf(LoadKeyStore(KeySourcesFromEnvironment())));
}

} // namespace

std::shared_ptr<const TKeyRing> TextKeyRing() {
    TRingCache& cache = RingCache();
    const std::lock_guard hold(cache.mutex);
    if (!cache.read) {
        try {
            cache.ring = ReadTextKeyRing();
        } catch (const EKeyStoreException& failure) {
            cache.failure = failure.Text();
        }
        cache.read = true;
    }
    if (!cache.ring)
        throw EKeyStoreException(*cache.failure);
    return cache.ring;
}

bool ReloadTextKeyRing(const std::shared_ptr<const TKeyRing>& seen) {
    TRingCache& cache = RingCache();
    const std::lock_guard hold(cache.mutex);
    if (cache.ring != seen)
        return true; // another thread read it again meanwhile
    try {
        cache.ring = ReadTextKeyRing();
    } catch (const EKeyStoreException&) {
        return false;
    }
    return true;
}

} // namespace tavo
