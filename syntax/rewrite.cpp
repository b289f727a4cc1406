// SPDX-License-Identifier: MIT
#include "syntax/rewrite.h"

#include "i18n/messages.h"

#include <algorithm>
#include <utility>

namespace tavo::syntax {

TRewrite::TRewrite(TSyntax syntax, std::string_view text, TDocument document)
    : syntax_(syntax), text_(text), document_(std::move(document)),
      replaced_(document_.entries.size(), false) {}

void TRewrite::Replace(std::size_t entry, std::string_view value) {
    Replace(entry, value, document_.entries.at(entry));
}

void TRewrite::Replace(std::size_t entry, std::string_view value, const TEntry& place) {
    Add(entry, WrittenValue(syntax_, place, value), value);
}

void TRewrite::ReplaceWritten(std::size_t entry, std::string written, std::string_view value) {
    Add(entry, std::move(written), value);
}

void TRewrite::Add(std::size_t entry, std::string written, std::string_view value) {
    const TEntry& replaced = document_.entries.at(entry);
    splices_.push_back({replaced.begin, replaced.end, std::move(written)});
    replaced_[entry] = true;
    expected_.push_back({replaced.name, std::string(value)});
}

bool TRewrite::Insert(std::string_view name, std::string_view value) {
    std::optional<TInsertion> insertion = NewEntry(syntax_, text_, document_, name, value);
    if (!insertion)
        return false;
    splices_.push_back({insertion->at, insertion->at, std::move(insertion->text)});
    expected_.push_back({std::string(name), std::string(value)});
    return true;
}

std::string TRewrite::Text() const {
    return Spliced(text_, splices_);
}

void TRewrite::Verify(std::string_view text, std::string_view name) const {
    TDocument reread;
    try {
        reread = ReadDocument(syntax_, text);
    } catch (const Exception& failure) {
        throw Exception(TErrorCode::Failed,
                        Message("the rewritten {name} would not read back ({reason}); nothing was "
                                "written",
                                {{"name", std::string(name)}, {"reason", failure.Text()}}));
    }
    // Every entry that was not replaced as it was, and the changed ones as expected.
    using TPair = std::pair<std::string_view, std::string_view>;
    std::vector<TPair> wanted, found;
    for (std::size_t at = 0; at < document_.entries.size(); ++at)
        if (!replaced_[at])
            wanted.emplace_back(document_.entries[at].name, document_.entries[at].value);
    for (const TExpected& value : expected_)
        wanted.emplace_back(value.name, value.value);
    for (const TEntry& entry : reread.entries)
        found.emplace_back(entry.name, entry.value);
    std::sort(wanted.begin(), wanted.end());
    std::sort(found.begin(), found.end());
    // The statements passed over, byte for byte.
    const auto skippedTexts = [](std::string_view of, const TDocument& document) {
        std::vector<std::string_view> texts;
        for (const TSkipped& skipped : document.skipped)
            texts.push_back(of.substr(skipped.begin, skipped.end - skipped.begin));
        return texts;
    };
    if (wanted != found || skippedTexts(text_, document_) != skippedTexts(text, reread))
        throw Exception(TErrorCode::Failed,
                        Message("the rewritten {name} would not read back with the same entries; "
                                "nothing was written",
                                {{"name", std::string(name)}}));
}

} // namespace tavo::syntax
