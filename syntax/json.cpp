// SPDX-License-Identifier: MIT
// JSON through RapidJSON's reader, over a stream that tells its place: each string
// handed over ends just before the stream's place. Comments and trailing commas are
// taken, as .NET's configuration reader takes them.
#include "platform/system.h"
#include "syntax/read_limits.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>

namespace tavo::syntax::detail {

namespace {

bool IsJsonBlank(char character) {
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

// Where the blanks and comments from at end, and with punctuation the "," and ":"
// among them too. An unclosed comment is not skipped.
std::size_t SkipGap(std::string_view text, std::size_t at, bool punctuation) {
    while (at < text.size()) {
        if (IsJsonBlank(text[at]) || (punctuation && (text[at] == ',' || text[at] == ':'))) {
            ++at;
        } else if (text.substr(at, 2) == "//") {
            const std::size_t lineBreak = text.find_first_of("\r\n", at);
            at = lineBreak == text.npos ? text.size() : lineBreak + 1;
        } else if (text.substr(at, 2) == "/*") {
            const std::size_t close = text.find("*/", at + 2);
            if (close == text.npos)
                return at;
            at = close + 2;
        } else {
            break;
        }
    }
    return at;
}

// The end of the number that begins at at, as RFC 8259 writes one; at where none does.
std::size_t NumberEnd(std::string_view text, std::size_t at) {
    const std::size_t begin = at;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && IsDigit(text[at]))
            ++at;
        return at > from;
    };
    if (at < text.size() && text[at] == '-')
        ++at;
    if (at < text.size() && text[at] == '0')
        ++at;
    else if (!digits())
        return begin;
    if (at < text.size() && text[at] == '.' && (++at, !digits()))
        return begin;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (!digits())
            return begin;
    }
    // "01" or "1e5e5" is no number: RapidJSON refuses it in the text as it is.
    if (at < text.size() &&
        (IsDigit(text[at]) || std::string_view(".eE+-").find(text[at]) != text.npos))
        return begin;
    return at;
}

std::optional<unsigned> Hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = IsDigit(c)             ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

bool IsHighSurrogate(std::optional<unsigned> point) {
    return point && *point >= 0xD800 && *point <= 0xDBFF;
}
bool IsLowSurrogate(std::optional<unsigned> point) {
    return point && *point >= 0xDC00 && *point <= 0xDFFF;
}

// The text as RapidJSON is given it, byte for byte at the same offsets: a number of
// any size as "0" and blanks (RapidJSON refuses one beyond a double; no number is a
// value for a cipher text), and the escape of a lone surrogate, which Python's json
// takes and UTF-8 cannot hold, as "\ufffd".
struct TPrepared {
    std::string_view original;
    std::string changed; // a copy of original, made at the first change: most files need none
    std::vector<std::pair<std::size_t, std::size_t>> numbers; // where each begins and ends
    std::vector<std::size_t> loneSurrogates; // the opening quotes of strings holding one
    // No fewer than the values, no more than twice as many (keys are strings too):
    // room for the entries at once, where growing would move each of them again.
    std::size_t mostValues = 0;
    std::size_t mostObjects = 0; // the "{" outside strings

    std::string& Changed() {
        if (changed.empty())
            changed = original;
        return changed;
    }
    std::string_view Text() const { return changed.empty() ? original : changed; }
};

// The string that opens at at: where it ends, its lone surrogates replaced.
std::size_t PrepareString(std::string_view text, TPrepared& prepared, std::size_t at) {
    const std::size_t quote = at++;
    while (at < text.size() && text[at] != '"') {
        if (text[at] != '\\' || at + 1 >= text.size()) {
            ++at;
            continue;
        }
        if (text[at + 1] != 'u') {
            at += 2;
            continue;
        }
        const std::optional<unsigned> point = Hex4(text, at + 2);
        if (IsHighSurrogate(point) && text.substr(at + 6, 2) == "\\u" &&
            IsLowSurrogate(Hex4(text, at + 8))) {
            at += 12;
            continue;
        }
        if (IsHighSurrogate(point) || IsLowSurrogate(point)) {
            prepared.Changed().replace(at + 2, 4, "fffd");
            if (prepared.loneSurrogates.empty() || prepared.loneSurrogates.back() != quote)
                prepared.loneSurrogates.push_back(quote);
        }
        at += 2;
    }
    return at + 1;
}

// Where the comment that begins at at ends. .NET's reader refuses a "//" comment
// that holds a line or paragraph separator, and so does this one, rather than read
// such a file its own way.
std::size_t CommentEnd(std::string_view text, std::size_t at) {
    if (text[at + 1] == '*') {
        const std::size_t close = text.find("*/", at + 2);
        return close == text.npos ? at : close + 2;
    }
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    for (const std::string_view separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"})
        if (const std::size_t found = text.substr(0, end).find(separator, at); found != text.npos)
            FailAt(text, found,
                   Message("a line or paragraph separator (U+2028 or U+2029) in a '//' comment, "
                           "which .NET's reader of settings refuses"));
    return end;
}

TPrepared Prepared(std::string_view text) {
    TPrepared prepared{text, {}, {}, {}};
    for (std::size_t at = 0; at < text.size();) {
        const char character = text[at];
        if (character == '"') {
            at = PrepareString(text, prepared, at);
            ++prepared.mostValues;
        } else if (text.substr(at, 2) == "//" || text.substr(at, 2) == "/*") {
            // Comments as blanks: RapidJSON ends a "//" comment at LF only.
            const std::size_t end = CommentEnd(text, at);
            if (end == at) { // an unclosed one, which RapidJSON refuses
                ++at;
                continue;
            }
            prepared.Changed().replace(at, end - at, end - at, ' ');
            at = end;
        } else if (character == '-' || IsDigit(character)) {
            const std::size_t end = NumberEnd(text, at);
            if (end == at) {
                ++at;
                continue;
            }
            // Only a number with an exponent or many digits can be beyond a double.
            const std::string_view number = text.substr(at, end - at);
            if (number.size() > 15 || number.find_first_of("eE") != std::string_view::npos) {
                prepared.Changed().replace(at, end - at, "0" + std::string(end - at - 1, ' '));
                prepared.numbers.emplace_back(at, end);
            }
            ++prepared.mostValues;
            at = end;
        } else {
            prepared.mostValues += character == 't' || character == 'f'; // true, false
            prepared.mostObjects += character == '{';
            ++at;
        }
    }
    return prepared;
}

// A string with a lone surrogate, as it is written between its quotes (which
// RapidJSON has checked), read into pieces of UTF-8 and the lone surrogates apart.
struct TPiece {
    std::string text;
    unsigned loneSurrogate = 0; // after text; 0 for none
};
std::vector<TPiece> SurrogatePieces(std::string_view written) {
    std::vector<TPiece> pieces(1);
    for (std::size_t at = 0; at < written.size();) {
        if (written[at] != '\\') {
            pieces.back().text += written[at++];
            continue;
        }
        const char escaped = written[at + 1];
        if (escaped != 'u') {
            constexpr std::string_view kFrom = "bfnrt", kTo = "\b\f\n\r\t";
            const std::size_t named = kFrom.find(escaped);
            pieces.back().text += named == kFrom.npos ? escaped : kTo[named];
            at += 2;
            continue;
        }
        unsigned point = *Hex4(written, at + 2);
        at += 6;
        if (IsHighSurrogate(point) && written.substr(at, 2) == "\\u" &&
            IsLowSurrogate(Hex4(written, at + 2))) {
            point = 0x10000 + ((point - 0xD800) << 10) + (*Hex4(written, at + 2) - 0xDC00);
            at += 6;
        }
        if (IsHighSurrogate(point) || IsLowSurrogate(point)) {
            pieces.back().loneSurrogate = point;
            pieces.emplace_back();
        } else {
            AppendUtf8(point, pieces.back().text);
        }
    }
    return pieces;
}

std::string SurrogateEscape(unsigned point) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escape = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        escape += kHex[(point >> shift) & 15];
    return escape;
}

class TJsonHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TJsonHandler> {
  public:
    TJsonHandler(std::string_view text, const TPrepared& prepared,
                 const rapidjson::MemoryStream& stream, const TReadScope& scope,
                 TDocument& document)
        : text_(text), prepared_(prepared), stream_(stream), scope_(scope), document_(document),
          lines_(text), limits_(text) {}

    bool Default() { return Value(false, {}); }
    // null is no value: it makes no entry, as Python's json reads None.
    bool Null() {
        const std::size_t end = stream_.Tell();
        tokenEnd_ = end;
        Ended(end);
        return true;
    }
    bool String(const char* value, rapidjson::SizeType length, bool) {
        return Value(true, std::string_view(value, length));
    }
    bool StartObject() { return Start(true); }
    bool Key(const char* key, rapidjson::SizeType length, bool) {
        TFrame& frame = frames_.back();
        frame.keyEnd = stream_.Tell();
        const std::size_t keyBegin = OpeningQuote();
        if (HasLoneSurrogate(keyBegin)) {
            NameWithLoneSurrogates(frame, text_.substr(keyBegin + 1, frame.keyEnd - keyBegin - 2));
        } else {
            frame.key.assign(key, length);
            frame.member =
                IsPlainKey(frame.key) ? "." + frame.key : "[" + JsonString(frame.key) + "]";
        }
        // An entry on a line of its own gives the indentation of the next one: what
        // follows the last line break between the token before and the key.
        const std::string_view gap = text_.substr(tokenEnd_, keyBegin - tokenEnd_);
        const std::size_t lineBreak = gap.rfind('\n');
        const std::string_view indent =
            lineBreak == std::string_view::npos ? std::string_view() : gap.substr(lineBreak + 1);
        frame.indent = lineBreak != std::string_view::npos &&
                               indent.find_first_not_of(" \t") == std::string_view::npos
                           ? std::string(indent)
                           : "";
        tokenEnd_ = frame.keyEnd;
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return End(); }
    bool StartArray() { return Start(false); }
    bool EndArray(rapidjson::SizeType) { return End(); }

  private:
    struct TFrame {
        bool isObject;
        std::string path;
        std::size_t parent; // its place in document_.parents, objects only
        std::string key;    // as a name shows it
        std::string member; // what its name adds to the object's: ".key", "[\"k y\"]"
        std::size_t keyEnd = 0;
        std::string indent;
        std::size_t index = 0;
    };

    // The opening quote of the string that has just been read: what follows the
    // token before it, past blanks, comments, ":" and ",".
    std::size_t OpeningQuote() const { return SkipGap(text_, tokenEnd_, true); }

    bool HasLoneSurrogate(std::size_t quote) const {
        return std::binary_search(prepared_.loneSurrogates.begin(), prepared_.loneSurrogates.end(),
                                  quote);
    }

    // A key that UTF-8 cannot hold is named with each lone surrogate as its escape,
    // "\udc00", which no other key's name holds: JsonString writes a backslash as
    // "\\".
    static void NameWithLoneSurrogates(TFrame& frame, std::string_view written) {
        frame.key.clear();
        frame.member = "[\"";
        for (const TPiece& piece : SurrogatePieces(written)) {
            const std::string quoted = JsonString(piece.text);
            frame.key += piece.text;
            frame.member.append(quoted, 1, quoted.size() - 2);
            if (piece.loneSurrogate != 0) {
                frame.key += SurrogateEscape(piece.loneSurrogate);
                frame.member += SurrogateEscape(piece.loneSurrogate);
            }
        }
        frame.member += "\"]";
    }

    // Where the value that ends at end as RapidJSON read it ends in the text: a
    // number's end there.
    std::size_t EndInText(std::size_t end) const {
        const auto& numbers = prepared_.numbers;
        const auto number = std::lower_bound(numbers.begin(), numbers.end(),
                                             std::pair<std::size_t, std::size_t>(end - 1, 0));
        return number != numbers.end() && number->first == end - 1 ? number->second : end;
    }

    // The path and own name of the value that comes now.
    std::pair<std::string, std::string> Place() const {
        if (frames_.empty())
            return {"$", "$"};
        const TFrame& frame = frames_.back();
        if (frame.isObject)
            return {frame.path + frame.member, frame.key};
        const std::string index = "[" + std::to_string(frame.index) + "]";
        return {frame.path + index, index};
    }

    // A value has ended at end: the object around it records where a new member
    // would go.
    void Ended(std::size_t end) {
        if (frames_.empty())
            return;
        TFrame& frame = frames_.back();
        if (!frame.isObject) {
            ++frame.index;
            return;
        }
        TParent& parent = document_.parents[frame.parent];
        parent.at = end;
        parent.hasEntries = true;
        parent.indent = frame.indent;
        // Blanks and the ":" alone, not a comment, part a new member's key from its
        // value.
        const std::size_t valueStart = SkipGap(text_, frame.keyEnd, true);
        const std::string_view separator = text_.substr(frame.keyEnd, valueStart - frame.keyEnd);
        if (std::count(separator.begin(), separator.end(), ':') == 1 &&
            separator.find_first_not_of(" \t\r\n:") == std::string_view::npos)
            parent.separator = std::string(separator);
    }

    // Numbers, true and false are no values for cipher texts: listed as no strings,
    // as written, so that a name finds them, and never rewritten.
    bool Value(bool isString, std::string_view value) {
        const std::size_t end = isString ? stream_.Tell() : EndInText(stream_.Tell());
        if (const std::size_t begin = OpeningQuote(); !scope_.Builds(begin)) {
            document_.passedOver.push_back({begin, end});
        } else {
            auto [path, key] = Place();
            limits_.Named(path.size(), begin);
            TEntry& entry = document_.entries.emplace_back();
            entry.name = std::move(path);
            entry.key = std::move(key);
            entry.begin = begin;
            entry.end = end;
            std::tie(entry.line, entry.column) = lines_.Place(entry.begin);
            entry.quoting = isString ? TQuoting::Double : TQuoting::Bare;
            entry.value = isString ? value : text_.substr(begin, end - begin);
            // A lone surrogate is U+FFFD: a value that UTF-8 cannot hold is left as
            // it stands.
            entry.isString = isString && !HasLoneSurrogate(begin);
        }
        tokenEnd_ = end;
        Ended(end);
        return true;
    }

    bool Start(bool isObject) {
        // The iterative reader calls before it takes the bracket.
        const std::size_t bracket = stream_.Tell();
        limits_.Open(frames_.size(), bracket);
        auto [path, key] = Place();
        limits_.Named(path.size(), bracket);
        TFrame frame{isObject, std::move(path), 0, {}, {}, 0, {}, 0};
        if (isObject) {
            document_.parents.push_back({frame.path, bracket + 1, false, "", ""});
            frame.parent = document_.parents.size() - 1;
        }
        frames_.push_back(std::move(frame));
        tokenEnd_ = bracket + 1;
        return true;
    }

    bool End() {
        tokenEnd_ = stream_.Tell() + 1; // after the bracket, not yet taken
        frames_.pop_back();
        Ended(tokenEnd_);
        return true;
    }

    std::string_view text_;
    const TPrepared& prepared_;
    const rapidjson::MemoryStream& stream_;
    const TReadScope& scope_;
    TDocument& document_;
    TLineIndex lines_;
    TReadLimits limits_;
    std::vector<TFrame> frames_;
    std::size_t tokenEnd_ = 0; // where the last token read ends
};

} // namespace

// JSON (RFC 8259), one value, with "//" and "/* */" comments and trailing commas
// as .NET reads appsettings.json; UTF-8 checked; without recursion, and nesting no
// deeper than kMaxNesting.
TDocument ReadJson(std::string_view text, const TReadScope& scope) {
    TDocument document;
    const TPrepared prepared = Prepared(text);
    const std::string_view given = prepared.Text();
    rapidjson::MemoryStream stream(given.data(), given.size());
    document.entries.reserve(std::min(prepared.mostValues, scope.MostBuilt()));
    platform::PreferLargePages(document.entries.data(),
                               document.entries.capacity() * sizeof(TEntry));
    document.parents.reserve(prepared.mostObjects + 1);
    TJsonHandler handler(text, prepared, stream, scope, document);
    rapidjson::Reader reader;
    // The text is UTF-8 already (DecodeStoredText checks or converts it).
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                                rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    if (result.IsError())
        // RapidJSON words its errors in English only.
        FailAt(text, result.Offset(), rapidjson::GetParseError_En(result.Code()));
    // What follows the value may be blanks and comments only; the stream reads a NUL
    // byte as its end, so the check is made on the text.
    const std::size_t at = SkipGap(text, stream.Tell(), false);
    if (at < text.size())
        FailAt(text, at, Message("unexpected text after the JSON value"));
    return document;
}

} // namespace tavo::syntax::detail

namespace tavo::syntax {

std::string JsonString(std::string_view value) {
    return detail::DoubleQuoted(value, "\\u00");
}

} // namespace tavo::syntax
