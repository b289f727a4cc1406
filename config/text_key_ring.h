// SPDX-License-Identifier: MIT
#pragma once
// The process's key ring: the keys from the environment's sources, read on first
// use and read again when the store has changed since, so that a program that runs
// across a rotation seals under the key that is current when it seals.
#include "formats/key_ring.h"

#include <cstdint>
#include <memory>

namespace tavo {

// The ring (thread-safe). Before it is handed out, one cheap look at the current
// key's file (which file it is and its time of change; a symbolic link followed)
// tells whether the store was rotated since it was read, and then it is read again;
// keys from the environment variable never change. Throws EKeyStoreException when
// the store cannot be read: every time until it changes.
std::shared_ptr<const TKeyRing> TextKeyRing();
// For a text under a key id that the ring seen does not hold, which may be under a
// key kept since: whether a ring other than seen is there now. The store is read
// again only where its folder of kept keys has changed since it was last read (a
// new current key is TextKeyRing()'s to see, which handed seen out); a store that
// cannot be read now leaves the one read before.
bool ReloadTextKeyRing(const std::shared_ptr<const TKeyRing>& seen);

// How many times this process has read the store for its ring: for tests.
std::uint64_t TextKeyRingReads() noexcept;

} // namespace tavo
