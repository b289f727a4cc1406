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

namespace {

// Where the blanks from at end, those of any syntax but line breaks (space, tab,
// form feed and the other control characters): a value written empty begins
// after the ones that follow it.
std::size_t PastBlanks(std::string_view text, std::size_t at) {
    const auto blank = [](unsigned char c) {
        return c == ' ' || (c < 0x20 && c != '\n' && c != '\r');
    };
    while (at < text.size() && blank(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

} // namespace

// The parts of the new text that the splices wrote, and the blanks after each, in
// rising order: the entries there are read whole, the others by place alone.
TReadScope TRewrite::ChangedScope(std::string_view text) const {
    std::vector<const TSplice*> sorted;
    sorted.reserve(splices_.size());
    for (const TSplice& splice : splices_)
        sorted.push_back(&splice);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TSplice* a, const TSplice* b) { return a->begin < b->begin; });
    std::vector<TPlace> ranges;
    ranges.reserve(sorted.size());
    std::ptrdiff_t shift = 0;
    for (const TSplice* splice : sorted) {
        const auto from =
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(splice->begin) + shift);
        ranges.push_back({from, PastBlanks(text, from + splice->text.size())});
        shift += static_cast<std::ptrdiff_t>(splice->text.size()) -
                 static_cast<std::ptrdiff_t>(splice->end - splice->begin);
    }
    return TReadScope(std::move(ranges));
}

void TRewrite::Verify(std::string_view text, std::string_view name) const {
    TDocument reread;
    try {
        reread = ReadDocument(syntax_, text, ChangedScope(text));
    } catch (const Exception& failure) {
        throw Exception(TErrorCode::Failed,
                        Message("the rewritten {name} would not read back ({reason}); nothing was "
                                "written",
                                {{"name", std::string(name)}, {"reason", failure.Text()}}));
    }
    // Each old entry where the splices before it moved it, with its name and its value
    // as before (or as replaced), and the new entries as they were asked for. An
    // entry outside the splices is its old bytes where they moved to: its place
    // and length are enough.
    const auto& entries = document_->entries;
    bool same =
        reread.entries.size() + reread.passedOver.size() == entries.size() + expected_.size();
    std::vector<std::pair<std::string_view, std::string_view>> inserted, wanted;
    const std::vector<std::size_t> order = InTextOrder(entries),
                                   found = InTextOrder(reread.entries);
    TShift shift(splices_);
    std::size_t next = 0, passed = 0;
    // The old entry next in order, where the splices before it moved it.
    std::pair<std::size_t, std::size_t> moved;
    std::size_t movedFor = order.size();
    const auto nextMoved = [&] {
        if (movedFor != next) {
            moved = shift.Moved(entries[order[next]].begin);
            movedFor = next;
        }
        return moved;
    };
    const auto takePassedOver = [&] {
        while (next < order.size() && passed < reread.passedOver.size() &&
               !replaced_[order[next]]) {
            const TEntry& old = entries[order[next]];
            const TPlace& place = reread.passedOver[passed];
            const auto [before, after] = nextMoved();
            if ((place.begin != before && place.begin != after) ||
                place.end - place.begin != old.end - old.begin)
                return;
            ++next;
            ++passed;
        }
    };
    for (std::size_t at = 0; same && at < found.size(); ++at) {
        takePassedOver();
        const TEntry& entry = reread.entries[found[at]];
        const TEntry* old = next < order.size() ? &entries[order[next]] : nullptr;
        const auto [before, after] = old ? nextMoved() : std::pair<std::size_t, std::size_t>();
        // A replaced value may be written with what parts it from its key (a
        // .properties key alone): it begins somewhere in its new text.
        const bool replaced = old && replaced_[order[next]];
        const bool there =
            replaced ? before <= entry.begin &&
                           entry.begin <= PastBlanks(text, after + writtenSizes_[order[next]])
                     : entry.begin == before || entry.begin == after;
        if (old && there && entry.name == old->name) {
            same = entry.value == (replaced_[order[next]] ? newValues_[order[next]] : old->value);
            ++next;
        } else {
            inserted.emplace_back(entry.name, entry.value);
        }
    }
    takePassedOver();
    for (const TExpected& value : expected_)
        wanted.emplace_back(value.name, value.value);
    std::sort(inserted.begin(), inserted.end());
    std::sort(wanted.begin(), wanted.end());
    if (!same || next != order.size() || passed != reread.passedOver.size() || inserted != wanted ||
        SkippedTexts(text_, *document_) != SkippedTexts(text, reread))
        throw Exception(TErrorCode::Failed,
                        Message("the rewritten {name} would not read back with the same entries; "
                                "nothing was written",
                                {{"name", std::string(name)}}));
}

} // namespace tavo::syntax
