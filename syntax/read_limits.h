// SPDX-License-Identifier: MIT
#pragma once
// What reading a document may cost, in proportion to its text, whatever its shape:
// nesting far deeper than programs write is refused, and so are names (each holds
// its whole path) that come to many times the text in all.
#include "syntax/readers.h"

#include <string>

namespace tavo::syntax::detail {

inline constexpr std::size_t kMaxNesting = 1000;
// A settings file of a few nested levels has names about as long as its text;
// minified JSON nested a hundred deep a few times longer.
inline constexpr std::size_t kNameBytesPerTextByte = 16;
inline constexpr std::size_t kNameBytesBeyondText = 16 << 20;

class TReadLimits {
  public:
    explicit TReadLimits(std::string_view text)
        : text_(text), nameBytesLeft_(kNameBytesBeyondText + kNameBytesPerTextByte * text.size()),
          nameBytesLimit_(nameBytesLeft_) {}

    // A collection opens at offset inside depth others.
    void Open(std::size_t depth, std::size_t offset) const {
        if (depth >= kMaxNesting)
            FailAt(text_, offset,
                   Message("nested deeper than {limit} levels",
                           {{"limit", std::to_string(kMaxNesting)}}));
    }

    // An entry or a parent at offset is named with size bytes.
    void Named(std::size_t size, std::size_t offset) {
        if (size > nameBytesLeft_)
            FailAt(text_, offset,
                   Message("the names of the entries, each with its whole path, come to more "
                           "than {limit} bytes",
                           {{"limit", std::to_string(nameBytesLimit_)}}));
        nameBytesLeft_ -= size;
    }

  private:
    std::string_view text_;
    std::size_t nameBytesLeft_;
    std::size_t nameBytesLimit_;
};

} // namespace tavo::syntax::detail
