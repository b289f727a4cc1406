// SPDX-License-Identifier: MIT
// The process's key ring, read from the environment's key sources on first use and
// read again when the store has changed since.
#include "config/text_key_ring.h"

#include "config/key_store.h"
#include "platform/system.h"

#include <cerrno>
#include <mutex>
#include <optional>

namespace tavo {

namespace {

namespace fs = std::filesystem;

// Which file a name leads to and when it last changed: a file put in its place (as a
// rotation does) or written over tells apart. A symbolic link is followed: a change
// of the file it names, or a link that names another file, is seen.
struct TFileMark {
    int error = ENOENT;
    platform::TFileIdentity identity;
    bool operator==(const TFileMark&) const = default;
};

TFileMark MarkOf(const std::optional<fs::path>& path) noexcept {
    TFileMark mark;
    if (path)
        mark.error = platform::IdentityOf(*path, mark.identity);
    return mark;
}

// What the ring was read from, fixed by the first read.
struct TWatched {
    TKeySources sources;
    std::optional<fs::path> keyFile;    // none for the environment variable
    std::optional<fs::path> keptFolder; // the default store's alone
};

TWatched WatchedOf(const TKeySources& sources) {
    TWatched watched{sources, std::nullopt, std::nullopt};
    if (sources.commandLineKeyFile) {
        watched.keyFile = sources.commandLineKeyFile;
    } else if (sources.hasKeyVariable) {
        // The key is the variable's, which no other process changes.
    } else if (sources.keyFileVariable) {
        watched.keyFile = sources.keyFileVariable;
    } else {
        watched.keyFile = sources.defaultKeyFile;
        watched.keptFolder = sources.defaultKeyFile.parent_path() / kKeptKeysFolderName;
    }
    return watched;
}

struct TStoreMark {
    TFileMark keyFile;
    TFileMark keptFolder;
    bool operator==(const TStoreMark&) const = default;
};

TStoreMark StoreMarkOf(const TWatched& watched) noexcept {
    return {MarkOf(watched.keyFile), MarkOf(watched.keptFolder)};
}

struct TRingCache {
    std::mutex mutex;
    std::optional<TWatched> watched;      // set by the first read, then never changed
    std::shared_ptr<const TKeyRing> ring; // the last one read
    std::optional<TText> failure;         // why the last read for sealing failed
    TStoreMark mark;                      // the store as it was when last read
    std::uint64_t reads = 0;
};

TRingCache& RingCache() {
    static TRingCache cache;
    return cache;
}

// Reads the store into the cache, under its lock; false with the failure where it
// cannot be read. A store that changes while it is read (a rotation or a retire at
// that moment) is read once more.
bool ReadStore(TRingCache& cache, std::optional<TText>& failure) {
    for (int attempt = 0;; ++attempt) {
        // The mark first: a change during the read is seen by the next call.
        const TStoreMark mark = StoreMarkOf(*cache.watched);
        ++cache.reads;
        try {
            cache.ring =
                std::make_shared<const TKeyRing>(KeyRingOf(LoadKeyStore(cache.watched->sources)));
            cache.mark = mark;
            failure.reset();
            return true;
        } catch (const EKeyStoreException& refused) {
            if (attempt < 2 && StoreMarkOf(*cache.watched) != mark)
                continue;
            cache.mark = mark;
            failure = refused.Text();
            return false;
        }
    }
}

// The cache after its first read; the watched names do not change afterwards, so
// that they are looked at without the lock.
TRingCache& ReadOnce() {
    TRingCache& cache = RingCache();
    const std::lock_guard hold(cache.mutex);
    if (!cache.watched) {
        cache.watched = WatchedOf(KeySourcesFromEnvironment());
        ReadStore(cache, cache.failure);
    }
    return cache;
}

} // namespace

std::shared_ptr<const TKeyRing> TextKeyRing() {
    TRingCache& cache = ReadOnce();
    const TFileMark keyFile = MarkOf(cache.watched->keyFile);
    const std::lock_guard hold(cache.mutex);
    // After a failure any change may mend it; otherwise a new current key is what
    // matters here.
    if ((!cache.ring && !cache.failure) ||
        (cache.failure ? StoreMarkOf(*cache.watched) != cache.mark : keyFile != cache.mark.keyFile))
        ReadStore(cache, cache.failure);
    if (cache.failure)
        throw EKeyStoreException(*cache.failure);
    return cache.ring;
}

bool ReloadTextKeyRing(const std::shared_ptr<const TKeyRing>& seen) {
    TRingCache& cache = ReadOnce();
    // The key file is TextKeyRing()'s to look at, which handed out seen a moment ago;
    // a key kept since shows in the folder of kept keys.
    const TFileMark keptFolder = MarkOf(cache.watched->keptFolder);
    const std::lock_guard hold(cache.mutex);
    if (cache.ring != seen)
        return true; // read again meanwhile
    if (keptFolder == cache.mark.keptFolder)
        return false;
    std::optional<TText> failure;
    const TFileMark keyFileRead = cache.mark.keyFile;
    if (!ReadStore(cache, failure)) {
        // The ring kept is the one read with that key file: a key file replaced
        // meanwhile must still be seen before the next text is sealed.
        cache.mark.keyFile = keyFileRead;
        return false;
    }
    cache.failure.reset();
    return true;
}

std::uint64_t TextKeyRingReads() noexcept {
    TRingCache& cache = RingCache();
    const std::lock_guard hold(cache.mutex);
    return cache.reads;
}

} // namespace tavo
