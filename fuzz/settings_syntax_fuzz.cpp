// SPDX-License-Identifier: MIT
// The settings-file readers on any input: the first byte picks the syntax. No input
// may crash a reader; a text that reads has its values where they are said to be,
// in order and apart, so that splicing each back as it stands gives the same bytes;
// and a stored text that decodes encodes back to the same bytes.
#include "syntax/encoding.h"
#include "syntax/syntax.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tavo;
using namespace tavo::syntax;

namespace {

// Written out, so that a syntax added later leaves what the corpus means.
constexpr TSyntax kSyntaxOfByte[] = {TSyntax::Ini,  TSyntax::Properties, TSyntax::Env,
                                     TSyntax::Json, TSyntax::Yaml,       TSyntax::Lines};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const TSyntax syntax = kSyntaxOfByte[data[0] % std::size(kSyntaxOfByte)];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const TStoredText stored = DecodeStoredText(bytes, "CP936");
        if (EncodeStoredText(stored, stored.utf8) != bytes)
            std::abort();
        const TDocument document = ReadDocument(syntax, stored.utf8);
        std::vector<TSplice> splices;
        std::size_t last = 0;
        for (const TEntry& entry : document.entries) {
            if (entry.begin < last || entry.end < entry.begin || entry.end > stored.utf8.size())
                std::abort();
            last = entry.end;
            splices.push_back(
                {entry.begin, entry.end, stored.utf8.substr(entry.begin, entry.end - entry.begin)});
        }
        if (Spliced(stored.utf8, splices) != stored.utf8)
            std::abort();
        for (const TParent& parent : document.parents)
            if (parent.at > stored.utf8.size())
                std::abort();
    } catch (const Exception&) {
    }
    return 0;
}
