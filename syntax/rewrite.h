// SPDX-License-Identifier: MIT
#pragma once
// A rewrite of a settings text: values replaced in their entries' places and new
// entries added, kept in one list, and the result read back before anything writes
// it: every entry that was not replaced as it was, each changed one with its new
// value.
#include "syntax/syntax.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::syntax {

class TRewrite {
  public:
    // A rewrite of text (which must outlive it), which reads as document in syntax:
    // the document kept where it is (it too must outlive the rewrite), or taken.
    TRewrite(TSyntax syntax, std::string_view text, const TDocument& document);
    TRewrite(TSyntax syntax, std::string_view text, TDocument&& document);

    // The entry (an index into Document().entries) to hold value, written as the
    // syntax writes it in the entry's place, or in place's (the entry with another
    // quoting); throws as WrittenValue.
    void Replace(std::size_t entry, std::string_view value);
    void Replace(std::size_t entry, std::string_view value, const TEntry& place);
    // The entry's value replaced by written as it stands, which must read as value.
    void ReplaceWritten(std::size_t entry, std::string written, std::string_view value);
    // A new entry of that name holding value; false where the syntax has no place
    // for it (throws as NewEntry).
    bool Insert(std::string_view name, std::string_view value);

    TSyntax Syntax() const noexcept { return syntax_; }
    const TDocument& Document() const noexcept { return *document_; }
    bool Replaces(std::size_t entry) const noexcept { return replaced_.at(entry); }
    std::size_t Changes() const noexcept { return splices_.size(); }

    // The text with every change made.
    std::string Text() const;
    // Throws Exception (TErrorCode::Failed), naming the text by name ("'app.ini'"),
    // unless text, which is Text(), reads back as the changes intend.
    void Verify(std::string_view text, std::string_view name) const;

  private:
    struct TExpected {
        std::string name;
        std::string value;
    };
    void Add(std::size_t entry, std::string written, std::string_view value);
    TReadScope ChangedScope(std::string_view text) const;

    TSyntax syntax_;
    std::string_view text_;
    std::shared_ptr<const TDocument> owned_; // where the rewrite took the document
    const TDocument* document_;
    std::vector<TSplice> splices_;
    std::vector<bool> replaced_;         // by entry
    std::vector<TExpected> expected_;    // the new entries'
    std::vector<std::string> newValues_; // by entry, where replaced
    std::vector<std::size_t> writtenSizes_;
};

} // namespace tavo::syntax
