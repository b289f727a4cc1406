// SPDX-License-Identifier: MIT
// .env files, read by hand as python-dotenv reads them (and docker compose through
// it): no library reports where their values lie.
#include "syntax/env_references.h"
#include "syntax/line_entry.h"

#include <algorithm>

namespace tavo::syntax::detail {

namespace {

// Python's \s, in ASCII: what the owner's reader takes for a blank.
bool IsBlank(char character) {
    return character == ' ' || (character >= '\t' && character <= '\r') ||
           (character >= '\x1c' && character <= '\x1f');
}
bool IsLineBreak(char character) {
    return character == '\n' || character == '\r';
}
// A blank within a line.
bool IsLineBlank(char character) {
    return IsBlank(character) && !IsLineBreak(character);
}

// The end of a quoted value that opens at begin, or npos: the first quote after it
// that no backslash is before, else the last quote of the text (the owner's reader
// backtracks to it).
std::size_t ClosingQuote(std::string_view text, std::size_t begin) {
    const char quote = text[begin];
    std::size_t last = std::string_view::npos;
    for (std::size_t at = begin + 1; at < text.size(); ++at) {
        if (text[at] != quote)
            continue;
        if (text[at - 1] != '\\')
            return at;
        last = at;
    }
    return last;
}

// The text of a quoted value as the owner reads it. A backslash escape is resolved only before
// these (in double quotes: the backslash, both quotes, a, b, f, n, r, t and v; in single quotes:
// the backslash and the single quote); any other backslash stands for itself.
std::string Unescaped(std::string_view raw, bool isDouble) {
    static constexpr std::string_view kDoubleEscapes = "\\'\"abfnrtv";
    static constexpr std::string_view kResolved = "\\'\"\a\b\f\n\r\t\v";
    std::string out;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        // The owner reads the file with Python's universal newlines: a CR LF or a
        // lone CR in the text is an LF.
        if (raw[at] == '\r') {
            out += '\n';
            at += raw.substr(at, 2) == "\r\n" ? 1 : 0;
            continue;
        }
        const std::size_t escape = at + 1 < raw.size() && raw[at] == '\\'
                                       ? kDoubleEscapes.find(raw[at + 1])
                                       : std::string_view::npos;
        if (escape == std::string_view::npos || (!isDouble && escape > 1)) {
            out += raw[at];
            continue;
        }
        out += kResolved[escape];
        ++at;
    }
    return out;
}

// One statement after another, each as python-dotenv's parser takes it: blanks and
// blank lines, "export " if there, a key (bare, or in single quotes), then "=" and a
// value (bare, in single or in double quotes) or nothing (a name alone, which takes
// its value from the environment), then a comment or the end of the line. A
// statement that is none of these is passed over to the end of the line where it
// stops being one, as the owner passes over it.
class TEnvReader {
  public:
    TEnvReader(std::string_view text, const TReadScope& scope)
        : text_(text), scope_(scope), lines_(text) {
        document_.parents.push_back({"", text.size(), false, "", ""});
    }

    TDocument Read() {
        while (true) {
            while (at_ < text_.size() && IsBlank(text_[at_]))
                ++at_;
            if (at_ == text_.size()) {
                document_.unclosedQuotes = unclosed_;
                for (const char quote : {'"', '\''}) {
                    const std::size_t last = text_.rfind(quote);
                    for (TEntry& entry : document_.entries)
                        if (last != std::string_view::npos && last >= entry.end)
                            entry.quotesAfter += quote;
                }
                return std::move(document_);
            }
            const std::size_t start = at_;
            if (!Statement())
                PassOver(start);
        }
    }

  private:
    bool Statement() {
        if (text_.substr(at_, 6) == "export" && at_ + 6 < text_.size() &&
            IsLineBlank(text_[at_ + 6]))
            at_ = SkipLineBlanks(at_ + 6);
        if (at_ == text_.size())
            return false;
        if (text_[at_] == '#')
            return RestOfLine();
        std::size_t keyBegin = at_, keyEnd = at_;
        if (text_[at_] == '\'') {
            const std::size_t close = text_.find('\'', at_ + 1);
            if (close == std::string_view::npos)
                unclosed_ += '\'';
            if (close == std::string_view::npos || close == at_ + 1)
                return false;
            keyBegin = at_ + 1;
            keyEnd = close;
            at_ = close + 1;
        } else {
            while (keyEnd < text_.size() && !IsBlank(text_[keyEnd]) && text_[keyEnd] != '=' &&
                   text_[keyEnd] != '#')
                ++keyEnd;
            if (keyEnd == keyBegin)
                return false;
            at_ = keyEnd;
        }
        const std::string key(text_.substr(keyBegin, keyEnd - keyBegin));
        at_ = SkipLineBlanks(at_);
        TEntry entry;
        if (at_ < text_.size() && text_[at_] == '=') {
            at_ = SkipLineBlanks(at_ + 1);
            if (!Value(key, entry))
                return false;
        } else {
            // A name alone: no value of its own, and none can be written in.
            entry = MakeEntry(key, key, keyEnd, keyEnd, TQuoting::Bare, "", lines_);
            entry.isString = false;
        }
        if (!EndOfStatement())
            return false;
        entry.unclosedBefore = unclosed_;
        if (scope_.Builds(entry.begin))
            document_.entries.push_back(std::move(entry));
        else
            document_.passedOver.push_back({entry.begin, entry.end});
        document_.parents[0].hasEntries = true;
        return true;
    }

    bool Value(const std::string& key, TEntry& entry) {
        const std::size_t begin = at_;
        if (begin < text_.size() && (text_[begin] == '"' || text_[begin] == '\'')) {
            const std::size_t close = ClosingQuote(text_, begin);
            if (close == std::string_view::npos) {
                unclosed_ += text_[begin];
                return false;
            }
            const bool isDouble = text_[begin] == '"';
            entry = MakeEntry(
                key, key, begin, close + 1, isDouble ? TQuoting::Double : TQuoting::Single,
                Unescaped(text_.substr(begin + 1, close - begin - 1), isDouble), lines_);
            at_ = close + 1;
            return true;
        }
        // A bare value ends at the first blanks before a "#", and its blanks go.
        std::size_t lineEnd = begin;
        while (lineEnd < text_.size() && !IsLineBreak(text_[lineEnd]))
            ++lineEnd;
        std::size_t end = begin;
        while (end < lineEnd && !(text_[end] == '#' && end > begin && IsBlank(text_[end - 1])))
            ++end;
        while (end > begin && IsBlank(text_[end - 1]))
            --end;
        entry = MakeEntry(key, key, begin, end, TQuoting::Bare,
                          std::string(text_.substr(begin, end - begin)), lines_);
        at_ = lineEnd;
        return true;
    }

    // Blanks, a comment, and the end of the line.
    bool EndOfStatement() {
        at_ = SkipLineBlanks(at_);
        if (at_ < text_.size() && text_[at_] == '#')
            return RestOfLine();
        if (at_ < text_.size() && !IsLineBreak(text_[at_]))
            return false;
        return RestOfLine();
    }

    bool RestOfLine() {
        while (at_ < text_.size() && !IsLineBreak(text_[at_]))
            ++at_;
        if (at_ < text_.size())
            at_ += text_.substr(at_, 2) == "\r\n" ? 2 : 1;
        return true;
    }

    // From the statement's start to the end of the line where its reading stopped.
    void PassOver(std::size_t start) {
        std::size_t end = std::max(at_, start);
        while (end < text_.size() && !IsLineBreak(text_[end]))
            ++end;
        document_.skipped.push_back({lines_.Place(start).first, start, end});
        at_ = end;
        (void)RestOfLine();
    }

    std::size_t SkipLineBlanks(std::size_t at) const {
        while (at < text_.size() && IsLineBlank(text_[at]))
            ++at;
        return at;
    }

    std::string_view text_;
    const TReadScope& scope_;
    const TLineIndex lines_;
    TDocument document_;
    std::size_t at_ = 0;
    std::string unclosed_;
};

} // namespace

TDocument ReadEnv(std::string_view text, const TReadScope& scope) {
    return TEnvReader(text, scope).Read();
}

std::string EnvValue(TQuoting quoting, std::string_view value) {
    const bool bareWorks =
        quoting == TQuoting::Bare && std::none_of(value.begin(), value.end(), [](char character) {
            return IsBlank(character) || character == '#' || character == '"' ||
                   character == '\'' || character == '\\';
        });
    // Nothing bare before a comment would make the comment the value.
    if (bareWorks && !value.empty())
        return std::string(value);
    // In single quotes a backslash escapes a backslash, and a CR would be read as an
    // LF (the owner's universal newlines): the escape in double quotes keeps it.
    if (quoting == TQuoting::Single && value.find_first_of("'\\\r") == std::string_view::npos)
        return "'" + std::string(value) + "'";
    return DoubleQuoted(value, "");
}

} // namespace tavo::syntax::detail

namespace tavo::syntax {

void ExpandEnvReferences(std::string_view value, const TEnvLookup& lookup,
                         std::vector<std::string_view>& pieces) {
    std::size_t literal = 0;
    for (std::size_t at = value.find("${"); at != std::string_view::npos;
         at = value.find("${", at + 1)) {
        // The name runs to the first "}" or ":"; a ":" must open ":-" and a default
        // that runs to the first "}". Anything else is no reference and stays.
        const std::size_t nameEnd = value.find_first_of("}:", at + 2);
        if (nameEnd == std::string_view::npos)
            break;
        std::size_t close = nameEnd;
        std::optional<std::string_view> fallback;
        if (value[nameEnd] == ':') {
            if (value.substr(nameEnd, 2) != ":-")
                continue;
            close = value.find('}', nameEnd + 2);
            if (close == std::string_view::npos)
                break;
            fallback = value.substr(nameEnd + 2, close - nameEnd - 2);
        }
        if (at > literal)
            pieces.push_back(value.substr(literal, at - literal));
        // A variable set, even to nothing, gives its value; the default is for one not set.
        if (const std::optional<std::string_view> found =
                lookup(value.substr(at + 2, nameEnd - at - 2)))
            pieces.push_back(*found);
        else if (fallback)
            pieces.push_back(*fallback);
        literal = close + 1;
        at = close;
    }
    if (literal < value.size())
        pieces.push_back(value.substr(literal));
}

} // namespace tavo::syntax
