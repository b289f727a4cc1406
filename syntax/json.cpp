// SPDX-License-Identifier: MIT
// JSON through RapidJSON's reader, over a stream that tells its place: each string
// handed over ends just before the stream's place.
#include "syntax/read_limits.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace tavo::syntax::detail {

namespace {

class TJsonHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TJsonHandler> {
  public:
    TJsonHandler(std::string_view text, const rapidjson::MemoryStream& stream, TDocument& document)
        : text_(text), stream_(stream), document_(document), lines_(text), limits_(text) {}

    bool Default() { return Value(false, {}); }
    bool String(const char* value, rapidjson::SizeType length, bool) {
        return Value(true, std::string_view(value, length));
    }
    bool StartObject() { return Start(true); }
    bool Key(const char* key, rapidjson::SizeType length, bool) {
        TFrame& frame = frames_.back();
        frame.key.assign(key, length);
        frame.keyEnd = stream_.Tell();
        const std::size_t keyBegin = OpeningQuote();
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
        std::string key;
        std::size_t keyEnd = 0;
        std::string indent;
        std::size_t index = 0;
    };

    // The opening quote of the string that has just been read: the first quote after
    // the token before it, since only blanks, ":" and "," stand between them.
    std::size_t OpeningQuote() const { return text_.find('"', tokenEnd_); }

    static std::string MemberPath(const std::string& parent, const std::string& key) {
        if (IsPlainKey(key))
            return parent + "." + key;
        return parent + "[" + JsonString(key) + "]";
    }

    // The path and own name of the value that comes now.
    std::pair<std::string, std::string> Place() const {
        if (frames_.empty())
            return {"$", "$"};
        const TFrame& frame = frames_.back();
        if (frame.isObject)
            return {MemberPath(frame.path, frame.key), frame.key};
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
        std::size_t valueStart = frame.keyEnd;
        while (valueStart < text_.size() &&
               (text_[valueStart] == ' ' || text_[valueStart] == '\t' ||
                text_[valueStart] == '\r' || text_[valueStart] == '\n' || text_[valueStart] == ':'))
            ++valueStart;
        parent.separator = std::string(text_.substr(frame.keyEnd, valueStart - frame.keyEnd));
    }

    // Numbers, true, false and null are no values for cipher texts: only strings
    // become entries.
    bool Value(bool isString, std::string_view value) {
        const std::size_t end = stream_.Tell();
        if (isString) {
            auto [path, key] = Place();
            const std::size_t begin = OpeningQuote();
            limits_.Named(path.size(), begin);
            TEntry& entry = document_.entries.emplace_back();
            entry.name = std::move(path);
            entry.key = std::move(key);
            entry.begin = begin;
            entry.end = end;
            std::tie(entry.line, entry.column) = lines_.Place(entry.begin);
            entry.quoting = TQuoting::Double;
            entry.value = value;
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
        TFrame frame{isObject, std::move(path), 0, {}, 0, {}, 0};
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
    const rapidjson::MemoryStream& stream_;
    TDocument& document_;
    TLineIndex lines_;
    TReadLimits limits_;
    std::vector<TFrame> frames_;
    std::size_t tokenEnd_ = 0; // where the last token read ends
};

} // namespace

// Strict JSON (RFC 8259), one value; UTF-8 checked; without recursion, and nesting
// no deeper than kMaxNesting.
TDocument ReadJson(std::string_view text) {
    TDocument document;
    rapidjson::MemoryStream stream(text.data(), text.size());
    TJsonHandler handler(text, stream, document);
    rapidjson::Reader reader;
    // The text is UTF-8 already (DecodeStoredText checks or converts it).
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    if (result.IsError())
        // RapidJSON words its errors in English only.
        FailAt(text, result.Offset(), rapidjson::GetParseError_En(result.Code()));
    // What follows the value may be white space only; the stream reads a NUL byte as
    // its end, so the check is made on the text.
    std::size_t at = stream.Tell();
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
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
