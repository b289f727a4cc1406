// SPDX-License-Identifier: MIT
// The C boundary: every failure of the core ends here in false and a reason.
#include "tavocrypt/untTavoDecrypt.h"

#include "codepage/code_page.h"
#include "config/configuration.h"
#include "config/key_store.h"
#include "config/text_key_ring.h"
#include "crypt/exceptions.h"
#include "crypt/wipe.h"
#include "formats/text_formats.h"
#include "handover/last_error.h"
#include "i18n/messages.h"
#include "platform/system.h"
#include "seal/sealed_format.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using TResultBuffer = std::vector<char, tavo::WipingAllocator<char>>;

// A text sealed under a key id that no key of the ring has, and why it failed: the
// same text under the same ring fails the same way, without being tried again (a
// program that reads a stale stored value on every request pays for it once).
struct TRefusedText {
    std::string text;
    std::weak_ptr<const tavo::TKeyRing> ring;
    std::string english, localized;
    bool Matches(std::string_view input, const std::shared_ptr<const tavo::TKeyRing>& keys) const {
        return !text.empty() && input == text && ring.lock() == keys;
    }
};
inline constexpr std::size_t kRefusedTextLimit = 4096;

// One result and one reason per calling thread, so that threads never see each
// other's texts. The result buffer grows to fit any result; it is wiped when the
// thread ends.
struct TThreadState {
    TResultBuffer result;
    std::string lastError;          // in English
    std::string lastErrorLocalized; // in the user's language, UTF-8
    std::string lastErrorForCaller; // the same in the caller's character set
    TRefusedText refused;
};

void DestroyThreadState(void* state) {
    delete static_cast<TThreadState*>(state);
}

tavo::platform::TThreadSlot& ThreadStates() {
    static tavo::platform::TThreadSlot slot(DestroyThreadState);
    return slot;
}

// The calling thread's state, made on its first call; nullptr where there is no
// room for it.
TThreadState* ThisThreadState() noexcept {
    auto* state = static_cast<TThreadState*>(ThreadStates().Get());
    if (state != nullptr)
        return state;
    state = new (std::nothrow) TThreadState;
    if (state != nullptr && !ThreadStates().Set(state)) {
        delete state;
        state = nullptr;
    }
    return state;
}

void StoreResult(std::string_view result) {
    TThreadState* state = ThisThreadState();
    if (state == nullptr)
        throw std::bad_alloc();
    TResultBuffer& buffer = state->result;
    // The hand-over is zero-terminated: a zero byte inside the result ends it.
    const std::size_t length = result.empty() ? 0 : ::strnlen(result.data(), result.size());
    tavo::SecureWipe(buffer.data(), buffer.size());
    // Room for the terminator first, so that assign() never moves a copy into a
    // block freed unwiped.
    buffer.reserve(length + 1);
    buffer.assign(result.data(), result.data() + length);
    buffer.push_back('\0');
}

void ClearLastError(TThreadState& state) noexcept {
    state.lastError.clear();
    state.lastErrorLocalized.clear();
    state.lastErrorForCaller.clear();
}

// Records why a call failed, in English and in the user's language; falls back to
// no reason rather than fail again.
void SetLastError(const char* english, const char* localized) noexcept {
    TThreadState* state = ThisThreadState();
    if (state == nullptr)
        return;
    try {
        state->lastErrorForCaller.clear();
        state->lastError.assign(english);
        state->lastErrorLocalized.assign(localized);
    } catch (...) {
        ClearLastError(*state); // never half of one reason beside the last one
    }
}

// A fixed reason, which needs no room to be made.
void SetLastError(const char* english) noexcept {
    SetLastError(english, tavo::Translate(english));
}

// Keeps the reason just given for a text under a key id the ring lacks.
void RememberRefused(std::string_view input,
                     const std::shared_ptr<const tavo::TKeyRing>& keys) noexcept {
    TThreadState* state = ThisThreadState();
    if (state == nullptr || input.size() > kRefusedTextLimit)
        return;
    TRefusedText& refused = state->refused;
    try {
        refused.text.assign(input);
        refused.ring = keys;
        refused.english = state->lastError;
        refused.localized = state->lastErrorLocalized;
    } catch (...) {
        refused.text.clear(); // never a reason beside another text
    }
}

// Whether the text is sealed under a key id that keys lacks, for a reading of the
// store before the text is tried rather than after its failure.
bool NamesAnotherKey(std::string_view input, const tavo::TKeyRing& keys) noexcept {
    const std::size_t start = input.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    const std::optional<tavo::TSealKeyId> keyId = tavo::KeyIdOfSealedText(input.substr(start));
    return keyId && !keys.HasKeyId(*keyId);
}

template <class Transform>
bool HandOver(const char** text, Transform transform, bool reads = false) noexcept {
    std::string_view input;
    std::shared_ptr<const tavo::TKeyRing> keys;
    bool reloaded = false;
    try {
        if (text == nullptr) {
            SetLastError(N_("no text: the address of the text pointer is NULL"));
            return false;
        }
        // The caller's text is read where it stands: a copy of a plain text would be
        // one more to wipe.
        input = *text ? std::string_view(*text) : std::string_view();
        // The ring follows the store: a rotation since it was read is seen before a text
        // is sealed. A sealed text under a key id the ring lacks may be under a key kept
        // since: the store is read again, once, where it has changed.
        keys = tavo::TextKeyRing();
        if (reads && NamesAnotherKey(input, *keys)) {
            reloaded = true;
            if (tavo::ReloadTextKeyRing(keys))
                keys = tavo::TextKeyRing();
            if (const TThreadState* state = ThisThreadState();
                state != nullptr && state->refused.Matches(input, keys)) {
                SetLastError(state->refused.english.c_str(), state->refused.localized.c_str());
                return false;
            }
        }
        if (reloaded) {
            transform(input, *keys); // its failure is the caller's, rethrown by nothing
        } else {
            try {
                transform(input, *keys);
            } catch (const tavo::Exception& failure) {
                if (failure.Code() != tavo::TErrorCode::SealedOtherKey ||
                    !tavo::ReloadTextKeyRing(keys))
                    throw;
                transform(input, *tavo::TextKeyRing());
            }
        }
        TThreadState* state = ThisThreadState(); // made by StoreResult
        *text = state->result.data();
        ClearLastError(*state);
        return true;
    } catch (const tavo::Exception& failure) {
        try {
            SetLastError(failure.what(), tavo::ExplainedFailure(failure).c_str());
        } catch (...) {
            SetLastError(failure.what(), failure.Localized()); // no room for the explanation
        }
        if (reloaded && failure.Code() == tavo::TErrorCode::SealedOtherKey)
            RememberRefused(input, keys);
    } catch (const std::bad_alloc&) {
        SetLastError(N_("out of memory"));
    } catch (const std::exception& failure) {
        try {
            const tavo::TText reason =
                tavo::Message("internal error: {reason}", {{"reason", failure.what()}});
            SetLastError(reason.english.c_str(), reason.localized.c_str());
        } catch (...) {
            SetLastError(N_("internal error"));
        }
    } catch (...) {
        SetLastError(N_("internal error"));
    }
    return false;
}

} // namespace

extern "C" bool TAVOCRYPT_CALL EncryptText(const char** text) {
    return HandOver(text, [](std::string_view input, const tavo::TKeyRing& keys) {
        // A cipher text: no secret in it.
        StoreResult(
            tavo::EncryptInFormat(input, keys, tavo::WrittenFormat(tavo::TextFormatRule())));
    });
}

extern "C" bool TAVOCRYPT_CALL DecryptText(const char** text) {
    return HandOver(
        text,
        [](std::string_view input, const tavo::TKeyRing& keys) {
            // The plain text lives only in wiping buffers on its way to the result.
            tavo::TSecureBytes plain;
            tavo::DecryptEitherFormat(input, keys, tavo::TextFormatRule(), plain);
            StoreResult(tavo::AsText(plain));
        },
        true);
}

extern "C" const char* TAVOCRYPT_CALL LastErrorText(void) {
    const TThreadState* state = ThisThreadState();
    return state != nullptr ? state->lastError.c_str() : "out of memory";
}

extern "C" const char* TAVOCRYPT_CALL LastErrorTextLocalized(void) {
    TThreadState* state = ThisThreadState();
    if (state == nullptr)
        return "out of memory";
    // Converted on the first call after a failure: the caller's character set
    // (its locale's, or Windows' ANSI code page) is the one it has when it asks.
    if (state->lastErrorForCaller.empty() && !state->lastErrorLocalized.empty()) {
        try {
            state->lastErrorForCaller = tavo::Utf8ToCodePage(state->lastErrorLocalized,
                                                             tavo::platform::UsersCharacterSet());
        } catch (...) {
            // A character set that cannot hold the translation gets the English text.
            return state->lastError.c_str();
        }
    }
    return state->lastErrorForCaller.c_str();
}

namespace tavo {

const char* LastErrorInUtf8() noexcept {
    const TThreadState* state = ThisThreadState();
    return state != nullptr ? state->lastErrorLocalized.c_str() : "out of memory";
}

} // namespace tavo
