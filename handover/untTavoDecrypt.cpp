// SPDX-License-Identifier: MIT
// The C boundary: every failure of the core ends here in false and a reason.
#include "tavocrypt/untTavoDecrypt.h"

#include "crypt/exceptions.h"
#include "crypt/wipe.h"
#include "formats/text_formats.h"
#include "settings/key_store.h"
#include "settings/settings.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using TResultBuffer = std::vector<char, tavo::WipingAllocator<char>>;

// One result and one reason per calling thread, so that threads never see each
// other's texts. The result buffer grows to fit any result.
thread_local TResultBuffer ResultBuffer;
thread_local std::string LastError;

void StoreResult(std::string_view result) {
    // The hand-over is zero-terminated: a zero byte inside the result ends it.
    const std::size_t length = result.empty() ? 0 : ::strnlen(result.data(), result.size());
    tavo::SecureWipe(ResultBuffer.data(), ResultBuffer.size());
    // Room for the terminator first, so that assign() never moves a copy into a
    // block freed unwiped.
    ResultBuffer.reserve(length + 1);
    ResultBuffer.assign(result.data(), result.data() + length);
    ResultBuffer.push_back('\0');
}

// Records why a call failed; falls back to no reason rather than fail again.
void SetLastError(const char* prefix, const char* reason) noexcept {
    try {
        LastError.assign(prefix).append(reason);
    } catch (...) {
        LastError.clear();
    }
}

template <class Transform> bool HandOver(const char** text, Transform transform) noexcept {
    try {
        if (text == nullptr) {
            SetLastError("", "no text: the address of the text pointer is NULL");
            return false;
        }
        // The caller's text is read where it stands: a copy of a plain text would be
        // one more to wipe.
        const std::string_view input = *text ? std::string_view(*text) : std::string_view();
        // A sealed text under a key id the ring lacks may be under a key made since it
        // was read: the store is read again, once.
        std::shared_ptr<const tavo::TKeyRing> keys = tavo::TextKeyRing();
        try {
            transform(input, *keys);
        } catch (const tavo::Exception& failure) {
            if (failure.Code() != tavo::TErrorCode::SealedOtherKey ||
                !tavo::ReloadTextKeyRing(keys))
                throw;
            transform(input, *tavo::TextKeyRing());
        }
        *text = ResultBuffer.data();
        LastError.clear();
        return true;
    } catch (const tavo::Exception& failure) {
        SetLastError("", failure.what());
    } catch (const std::bad_alloc&) {
        SetLastError("", "out of memory");
    } catch (const std::exception& failure) {
        SetLastError("internal error: ", failure.what());
    } catch (...) {
        SetLastError("", "internal error");
    }
    return false;
}

} // namespace

extern "C" bool EncryptText(const char** text) {
    return HandOver(text, [](std::string_view input, const tavo::TKeyRing& keys) {
        // A cipher text: no secret in it.
        StoreResult(
            tavo::EncryptInFormat(input, keys, tavo::WrittenFormat(tavo::TextFormatRule())));
    });
}

extern "C" bool DecryptText(const char** text) {
    return HandOver(text, [](std::string_view input, const tavo::TKeyRing& keys) {
        // The plain text lives only in wiping buffers on its way to the result.
        tavo::TSecureBytes plain;
        tavo::DecryptEitherFormat(input, keys, tavo::TextFormatRule(), plain);
        StoreResult(tavo::AsText(plain));
    });
}

extern "C" const char* LastErrorText(void) {
    return LastError.c_str();
}
