// SPDX-License-Identifier: MIT
#include "syntax/rewrite.h"

#include "i18n/messages.h"

#include <algorithm>
#include <utility>

namespace tavo::syntax {

TRewrite::TRewrite(TSyntax syntax, std::string_view text, const TDocument& document)
    : syntax_(syntax), text_(text), document_(&document), replaced_(document.entries.size(), false),
      newValues_(document.entries.size()), writtenSizes_(document.entries.size()) {}

TRewrite::TRewrite(TSyntax syntax, std::string_view text, TDocument&& document)
    : syntax_(syntax), text_(text), owned_(std::make_shared<const TDocument>(std::move(document))),
      document_(owned_.get()), replaced_(document_->entries.size(), false),
      newValues_(document_->entries.size()), writtenSizes_(document_->entries.size()) {}

void TRewrite::Replace(std::size_t entry, std::string_view value) {
    Replace(entry, value, document_->entries.at(entry));
}

void TRewrite::Replace(std::size_t entry, std::string_view value, const TEntry& place) {
    Add(entry, WrittenValue(syntax_, place, value), value);
}

void TRewrite::ReplaceWritten(std::size_t entry, std::string written, std::string_view value) {
    Add(entry, std::move(written), value);
}

void TRewrite::Add(std::size_t entry, std::string written, std::string_view value) {
    const TEntry& replaced = document_->entries.at(entry);
    splices_.push_back({replaced.begin, replaced.end, std::move(written)});
    replaced_[entry] = true;
    newValues_[entry] = value;
    writtenSizes_[entry] = splices_.back().text.size();
}

bool TRewrite::Insert(std::string_view name, std::string_view value) {
    std::optional<TInsertion> insertion = NewEntry(syntax_, text_, *document_, name, value);
    if (!insertion)
        return false;
    splices_.push_back({insertion->at, insertion->at, std::move(insertion->text)});
    expected_.push_back({std::string(name), std::string(value)});
    return true;
}

std::string TRewrite::Text() const {
    return Spliced(text_, splices_);
}

namespace {

// The entries by where they begin (and end), as indexes.
std::vector<std::size_t> InTextOrder(const std::vector<TEntry>& entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t at = 0; at < order.size(); ++at)
        order[at] = at;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(entries[a].begin, entries[a].end) <
               std::pair(entries[b].begin, entries[b].end);
    });
    return order;
}

// Where an offset of the old text is in the new one: moved by the splices before it.
class TShift {
  public:
    explicit TShift(std::vector<TSplice> splices) : splices_(std::move(splices)) {
        std::sort(splices_.begin(), splices_.end(),
                  [](const TSplice& a, const TSplice& b) { return a.begin < b.begin; });
    }
    // Offsets come in rising order. An entry that begins where new entries are
    // inserted may stand before them or after: either place.
    std::pair<std::size_t, std::size_t> Moved(std::size_t offset) {
        while (next_ < splices_.size() && splices_[next_].begin < offset) {
            shift_ += static_cast<std::ptrdiff_t>(splices_[next_].text.size()) -
                      static_cast<std::ptrdiff_t>(splices_[next_].end - splices_[next_].begin);
            ++next_;
        }
        std::size_t inserted = 0;
        for (std::size_t at = next_; at < splices_.size() && splices_[at].begin == offset; ++at)
            if (splices_[at].end == offset)
                inserted += splices_[at].text.size();
        const auto moved = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + shift_);
        return {moved, moved + inserted};
    }

  private:
    std::vector<TSplice> splices_;
    std::size_t next_ = 0;
    std::ptrdiff_t shift_ = 0;
};

} // namespace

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
    // Each old entry where the splices before it moved it, with its name and its value
    // as before (or as replaced), and the new entries as they were asked for: the
    // entries that were not touched are compared, not built again a third time.
    const auto& entries = document_->entries;
    bool same = reread.entries.size() == entries.size() + expected_.size();
    std::vector<std::pair<std::string_view, std::string_view>> inserted, wanted;
    const std::vector<std::size_t> order = InTextOrder(entries),
                                   found = InTextOrder(reread.entries);
    TShift shift(splices_);
    std::size_t next = 0;
    for (std::size_t at = 0; same && at < found.size(); ++at) {
        const TEntry& entry = reread.entries[found[at]];
        const TEntry* old = next < order.size() ? &entries[order[next]] : nullptr;
        const auto [before, after] =
            old ? shift.Moved(old->begin) : std::pair<std::size_t, std::size_t>();
        // A replaced value may be written with what parts it from its key (a
        // .properties key alone): it begins somewhere in its new text.
        const bool replaced = old && replaced_[order[next]];
        const bool there =
            replaced ? before <= entry.begin && entry.begin <= after + writtenSizes_[order[next]]
                     : entry.begin == before || entry.begin == after;
        if (old && there && entry.name == old->name) {
            same = entry.value == (replaced_[order[next]] ? newValues_[order[next]] : old->value);
            ++next;
        } else {
            inserted.emplace_back(entry.name, entry.value);
        }
    }
    for (const TExpected& value : expected_)
        wanted.emplace_back(value.name, value.value);
    std::sort(inserted.begin(), inserted.end());
    std::sort(wanted.begin(), wanted.end());
    // The statements passed over, byte for byte.
    const auto skippedTexts = [](std::string_view of, const TDocument& document) {
        std::vector<std::string_view> texts;
        for (const TSkipped& skipped : document.skipped)
            texts.push_back(of.substr(skipped.begin, skipped.end - skipped.begin));
        return texts;
    };
    if (!same || next != order.size() || inserted != wanted ||
        skippedTexts(text_, *document_) != skippedTexts(text, reread))
        throw Exception(TErrorCode::Failed,
                        Message("the rewritten {name} would not read back with the same entries; "
                                "nothing was written",
                                {{"name", std::string(name)}}));
}

} // namespace tavo::syntax
