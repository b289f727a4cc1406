// SPDX-License-Identifier: MIT
// YAML through libyaml's events, whose marks say where each scalar lies (counted in
// characters, which are turned into bytes here).

// GCC 12 takes a std::function inside <regex>'s compiler for uninitialized where
// it inlines it with the sanitizers' instrumentation: a false alarm in the
// library's header, wherever this file is compiled.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "syntax/line_entry.h"
#include "syntax/read_limits.h"

#include <yaml.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <regex>

namespace tavo::syntax::detail {

namespace {

// Character counts to byte offsets, for marks that mostly move forward.
class TCharacterOffsets {
  public:
    explicit TCharacterOffsets(std::string_view text) : text_(text) {}
    std::size_t ByteOf(std::size_t character) {
        while (character_ < character && byte_ < text_.size()) {
            ++character_;
            ++byte_;
            while (byte_ < text_.size() &&
                   (static_cast<unsigned char>(text_[byte_]) & 0xC0) == 0x80)
                ++byte_;
        }
        while (character_ > character && byte_ > 0) {
            --character_;
            --byte_;
            while (byte_ > 0 && (static_cast<unsigned char>(text_[byte_]) & 0xC0) == 0x80)
                --byte_;
        }
        return byte_;
    }

  private:
    std::string_view text_;
    std::size_t character_ = 0, byte_ = 0;
};

struct TEvent {
    yaml_event_t event;
    bool held = false;
    ~TEvent() {
        if (held)
            yaml_event_delete(&event);
    }
};

struct TParser {
    yaml_parser_t parser;
    TParser() { yaml_parser_initialize(&parser); }
    ~TParser() { yaml_parser_delete(&parser); }
};

// The kinds of plain scalars that PyYAML's YAML 1.1 resolver reads as no string,
// and the numbers of YAML 1.2's core schema that YAML 1.1 reads as strings. Built on
// first use: compiling them costs more than most commands' whole run.
struct TResolvers {
    std::regex null{"~|null|Null|NULL|"};
    std::regex yes{"yes|Yes|YES|true|True|TRUE|on|On|ON"};
    std::regex no{"no|No|NO|false|False|FALSE|off|Off|OFF"};
    std::regex numberOrTime{
        // int
        "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
        "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+"
        // float
        "|[-+]?[0-9][0-9_]*\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?"
        "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
        // timestamp
        "|[0-9]{4}-[0-9]{2}-[0-9]{2}"
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]*)?"
        "(?:[ \\t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?"};
    std::regex coreNumber{"[-+]?(?:\\.[0-9]+|[0-9]+(?:\\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|0o[0-7]+"};
};

const TResolvers& Resolvers() {
    static const TResolvers resolvers;
    return resolvers;
}

// No such scalar is longer, and the regular expressions need not see a long one.
constexpr std::size_t kLongestResolved = 64;

bool Resolves(std::string_view value, std::regex TResolvers::*kind) {
    return value.size() <= kLongestResolved &&
           std::regex_match(value.begin(), value.end(), Resolvers().*kind);
}

// Whether a program may read the plain scalar as something else than a string: as
// PyYAML does ("=" is a kind it refuses), or as YAML 1.2 readers do ("1e5").
bool ReadsAsNoString(std::string_view plain) {
    return Resolves(plain, &TResolvers::null) || Resolves(plain, &TResolvers::yes) ||
           Resolves(plain, &TResolvers::no) || Resolves(plain, &TResolvers::numberOrTime) ||
           Resolves(plain, &TResolvers::coreNumber) || plain == "=" || plain == "<<";
}

// A scalar as a key: how a name shows it, and what it adds to its mapping's name. A
// key that a program reads as a string is ".key" or "["k y"]", as in JSON; one it
// reads as null, a boolean, a number or a time is in brackets as it is written
// ("[null]", "[true]", "[8080]", "[2001-12-14]"), so that "1" and 1 are named apart.
std::pair<std::string, std::string> ScalarKey(const yaml_event_t& e) {
    const std::string value(reinterpret_cast<const char*>(e.data.scalar.value),
                            e.data.scalar.length);
    const std::string_view tag =
        e.data.scalar.tag ? reinterpret_cast<const char*>(e.data.scalar.tag) : "";
    const bool implicit = tag.empty() && e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    const bool tagged = tag.starts_with("tag:yaml.org,2002:") && tag != "tag:yaml.org,2002:str";
    if (implicit || tagged) {
        if (Resolves(value, &TResolvers::null))
            return {"null", "[null]"};
        if (Resolves(value, &TResolvers::yes))
            return {"true", "[true]"};
        if (Resolves(value, &TResolvers::no))
            return {"false", "[false]"};
        if (Resolves(value, &TResolvers::numberOrTime))
            return {value, "[" + value + "]"};
    }
    if (IsPlainKey(value))
        return {value, "." + value};
    return {value, "[" + JsonString(value) + "]"};
}

class TYamlReader {
  public:
    TYamlReader(std::string_view text, TDocument& document)
        : text_(text), document_(document), offsets_(text), lines_(text), limits_(text) {}

    void Read() {
        TParser parser;
        yaml_parser_set_input_string(
            &parser.parser, reinterpret_cast<const unsigned char*>(text_.data()), text_.size());
        yaml_parser_set_encoding(&parser.parser, YAML_UTF8_ENCODING);
        for (;;) {
            TEvent event;
            if (!yaml_parser_parse(&parser.parser, &event.event)) {
                const yaml_mark_t& mark = parser.parser.problem_mark;
                throw ESyntaxError(mark.line + 1, mark.column + 1,
                                   parser.parser.problem
                                       ? TText(parser.parser.problem) // English only
                                       : Message("not YAML"));
            }
            event.held = true;
            const yaml_event_t& e = event.event;
            if (e.type == YAML_STREAM_END_EVENT)
                return;
            Take(e);
        }
    }

  private:
    struct TFrame {
        bool isMapping = false;
        bool isBlock = false;
        std::string path;
        std::size_t parent = 0; // its place in document_.parents, block mappings only
        bool expectingKey = true;
        std::string key;    // as a name shows it
        std::string member; // what its name adds to the mapping's: ".key", "[1]"
        std::size_t keyEnd = 0;
        std::size_t index = 0;
        std::size_t lastEnd = 0; // where its last value ends
    };

    std::pair<std::string, std::string> Place() const {
        if (frames_.empty())
            return {"$", "$"};
        const TFrame& frame = frames_.back();
        if (frame.isMapping)
            return {frame.path + frame.member, frame.key};
        const std::string index = "[" + std::to_string(frame.index) + "]";
        return {frame.path + index, index};
    }

    bool AtKey() const {
        return !frames_.empty() && frames_.back().isMapping && frames_.back().expectingKey;
    }

    // A node has ended at end: the collection around it moves on.
    void Ended(std::size_t end) {
        if (frames_.empty())
            return;
        TFrame& frame = frames_.back();
        if (!frame.isMapping) {
            ++frame.index;
            frame.lastEnd = end;
            return;
        }
        if (frame.expectingKey) {
            frame.expectingKey = false;
            frame.keyEnd = end;
            return;
        }
        frame.expectingKey = true;
        frame.lastEnd = end;
        if (!frame.isBlock)
            return;
        // A new entry goes on a line of its own after the line where this one ends.
        TParent& parent = document_.parents[frame.parent];
        std::size_t at = end;
        if (at > 0 && (text_[at - 1] == '\n' || text_[at - 1] == '\r')) {
            // A block scalar ends after its last line break (a lone CR is one too).
            at -= text_[at - 1] == '\n' && at > 1 && text_[at - 2] == '\r' ? 2 : 1;
        } else {
            at = LineAt(text_, at).end;
        }
        parent.at = at;
        parent.hasEntries = true;
    }

    // Anchors and tags stand before a scalar's own text. An anchor's name may be
    // followed by ":" or a flow indicator with no blank between ("&a:b" is the scalar
    // ":b"), so it is skipped by its length; a tag runs to a blank.
    std::size_t ScalarBegin(const yaml_event_t& e, std::size_t begin) const {
        if (!e.data.scalar.anchor && !e.data.scalar.tag)
            return begin;
        const std::size_t anchorSize =
            e.data.scalar.anchor ? std::char_traits<char>::length(
                                       reinterpret_cast<const char*>(e.data.scalar.anchor))
                                 : 0;
        while (begin < text_.size() && (text_[begin] == '&' || text_[begin] == '!')) {
            if (text_[begin] == '&')
                begin = std::min(text_.size(), begin + 1 + anchorSize);
            else
                while (begin < text_.size() && text_[begin] != ' ' && text_[begin] != '\t' &&
                       text_[begin] != '\n' && text_[begin] != '\r')
                    ++begin;
            while (begin < text_.size() && (text_[begin] == ' ' || text_[begin] == '\t' ||
                                            text_[begin] == '\n' || text_[begin] == '\r'))
                ++begin;
        }
        return begin;
    }

    void Scalar(const yaml_event_t& e) {
        const std::string value(reinterpret_cast<const char*>(e.data.scalar.value),
                                e.data.scalar.length);
        std::size_t end = offsets_.ByteOf(e.end_mark.index);
        const std::size_t start = offsets_.ByteOf(e.start_mark.index);
        // An empty scalar after its tag ("key: !tag") begins where it ends.
        std::size_t begin = std::min(ScalarBegin(e, start), end);
        if (AtKey()) {
            std::tie(frames_.back().key, frames_.back().member) = ScalarKey(e);
            Ended(end);
            return;
        }
        // A value written where none can stand is refused (see WrittenValue).
        bool unwritable = false;
        if (!frames_.empty() && frames_.back().isMapping && value.empty() &&
            e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
            !ColonBetween(frames_.back().keyEnd, start)) {
            // A key with no ":" after it ("? key", "{key}"): libyaml puts its empty
            // value at the next token, where a value would read as part of the key.
            begin = end = frames_.back().keyEnd;
            unwritable = true;
        }
        if (frames_.empty() && value.empty() && e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
            !e.data.scalar.anchor && !e.data.scalar.tag) {
            // A document that is "---" alone: its empty value is marked at the next
            // token; a value goes after the "---".
            begin = end = documentStart_;
        }
        if (frames_.empty() && e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
            TabAfterBreak(end)) {
            // A plain scalar as the whole document takes in the blanks after it; any
            // other scalar there leaves a tab that begins a line, which YAML refuses.
            unwritable = true;
        }
        auto [path, key] = Place();
        limits_.Named(path.size(), begin);
        // The quoting is the scalar's style, set below.
        TEntry entry = MakeEntry(std::move(path), std::move(key), begin, end, TQuoting::Bare,
                                 std::string(value), lines_);
        // YAML has no separators of its own: None marks a place no value can be
        // written in, Blanks one that needs a blank before it.
        if (unwritable)
            entry.separator = TSeparator::None;
        // "&a:b": a value written in place of ":b" needs a blank after the anchor.
        else if (begin > start && begin < end && text_[begin - 1] != ' ' &&
                 text_[begin - 1] != '\t' && text_[begin - 1] != '\r' && text_[begin - 1] != '\n')
            entry.separator = TSeparator::Blanks;
        switch (e.data.scalar.style) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE:
            entry.quoting = TQuoting::Single;
            break;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
            entry.quoting = TQuoting::Double;
            break;
        case YAML_PLAIN_SCALAR_STYLE:
            entry.quoting = TQuoting::Bare;
            break;
        default:
            entry.isString = false; // a block scalar
        }
        if (!frames_.empty() && frames_.back().isMapping) {
            TFrame& frame = frames_.back();
            if (frame.isBlock && entry.begin > frame.keyEnd) {
                // ":" and blanks alone: what else stands there (a tag, an anchor, a
                // comment) belongs to that entry.
                const std::string separator(text_.substr(
                    frame.keyEnd,
                    std::min(entry.begin, LineAt(text_, frame.keyEnd).end) - frame.keyEnd));
                if (std::count(separator.begin(), separator.end(), ':') == 1 &&
                    separator.find_first_not_of(" \t:") == std::string::npos)
                    document_.parents[frame.parent].separator = separator;
            }
        }
        if (e.data.scalar.anchor)
            anchoredEntries_[AnchorName(e.data.scalar.anchor)] = document_.entries.size();
        document_.entries.push_back(std::move(entry));
        Ended(end);
    }

    // Whether the ":" of a value stands between a key's end and the value (comments
    // aside): a key that ends in one of its own (a mapping after "?") does not count.
    bool ColonBetween(std::size_t from, std::size_t to) const {
        for (; from < to; ++from) {
            if (text_[from] == '#')
                from = LineAt(text_, from).end;
            else if (text_[from] == ':')
                return true;
        }
        return false;
    }

    bool TabAfterBreak(std::size_t at) const {
        bool afterBreak = false;
        for (; at < text_.size(); ++at) {
            const char character = text_[at];
            if (character == '\t' && afterBreak)
                return true;
            if (character == '\r' || character == '\n')
                afterBreak = true;
            else if (character != ' ' && character != '\t')
                return false;
        }
        return false;
    }

    static std::string AnchorName(const yaml_char_t* anchor) {
        return reinterpret_cast<const char*>(anchor);
    }

    // A key that is a collection is no place for a value a program reads: its
    // values are not entries, and it is written out in flow style, to name the
    // value after it.
    bool InKey() const { return !keyOpen_.empty(); }
    void KeyItem(std::string_view item) {
        if (!keyOpen_.empty()) {
            TKeyOpen& open = keyOpen_.back();
            if (open.items > 0)
                keyText_ += open.isMapping && open.items % 2 == 1 ? ": " : ", ";
            ++open.items;
        }
        keyText_ += item;
    }
    void KeyOpens(const yaml_event_t& e, bool isMapping, bool isBlock) {
        limits_.Open(frames_.size() + keyOpen_.size(), offsets_.ByteOf(e.start_mark.index));
        if (keyOpen_.empty())
            keyText_.clear();
        KeyItem(isMapping ? "{" : "[");
        keyOpen_.push_back({isMapping, isBlock, 0});
    }
    void KeyCloses(const yaml_event_t& e) {
        const TKeyOpen closed = keyOpen_.back();
        keyOpen_.pop_back();
        keyText_ += closed.isMapping ? "}" : "]";
        // A flow collection ends after its bracket; a block one after its last item.
        if (!closed.isBlock)
            keyEnd_ = offsets_.ByteOf(e.end_mark.index);
        if (!keyOpen_.empty())
            return;
        limits_.Named(keyText_.size(), keyEnd_);
        // "[? [a, b]]": no other name has "[?" in it.
        frames_.back().member = "[? " + keyText_ + "]";
        frames_.back().key = std::move(keyText_);
        Ended(keyEnd_);
    }

    // An anchor names a node from here on, in place of any before of that name.
    void Anchored(const yaml_char_t* anchor,
                  std::optional<std::pair<std::string, std::string>> scalarKey) {
        anchors_[AnchorName(anchor)] = std::move(scalarKey);
        anchoredEntries_.erase(AnchorName(anchor));
    }

    // An alias as a key is the node its anchor names: a scalar as written there,
    // else a collection, named by the alias.
    void AliasKey(const yaml_event_t& e) {
        const std::string name = AnchorName(e.data.alias.anchor);
        const auto anchor = anchors_.find(name);
        // A new value there would rename this key.
        if (const auto entry = anchoredEntries_.find(name); entry != anchoredEntries_.end())
            document_.entries[entry->second].separator = TSeparator::Aliased;
        TFrame& frame = frames_.back();
        if (anchor != anchors_.end() && anchor->second) {
            std::tie(frame.key, frame.member) = *anchor->second;
        } else {
            frame.key = "*" + name;
            frame.member = "[? " + frame.key + "]";
        }
    }

    // An alias as a value is the scalar its anchor names, which the reader takes
    // there: listed as written ("*a"), as no string, since its value is the anchor's.
    void AliasValue(const yaml_event_t& e) {
        const auto anchor = anchors_.find(AnchorName(e.data.alias.anchor));
        if (anchor == anchors_.end() || !anchor->second)
            return; // a collection's scalars are named where they are written
        auto [path, key] = Place();
        TEntry entry;
        entry.begin = offsets_.ByteOf(e.start_mark.index);
        entry.end = offsets_.ByteOf(e.end_mark.index);
        limits_.Named(path.size(), entry.begin);
        entry.name = std::move(path);
        entry.key = std::move(key);
        std::tie(entry.line, entry.column) = lines_.Place(entry.begin);
        entry.value = text_.substr(entry.begin, entry.end - entry.begin);
        entry.separator = TSeparator::None;
        entry.isString = false;
        document_.entries.push_back(std::move(entry));
    }

    void Start(const yaml_event_t& e, bool isMapping, bool isBlock) {
        const yaml_char_t* anchor =
            isMapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor;
        if (anchor)
            Anchored(anchor, std::nullopt);
        if (InKey() || AtKey())
            return KeyOpens(e, isMapping, isBlock);
        const std::size_t begin = offsets_.ByteOf(e.start_mark.index);
        limits_.Open(frames_.size(), begin);
        const std::string path = frames_.empty() ? "$" : Place().first;
        limits_.Named(path.size(), begin);
        TFrame frame;
        frame.isMapping = isMapping;
        frame.isBlock = isBlock;
        frame.path = path;
        if (isMapping && isBlock) {
            // The event ends where its first key (or "?") begins, tags and anchors
            // included: that column is the mapping's indentation, whatever line
            // breaks the text has.
            document_.parents.push_back(
                {frame.path, 0, false, std::string(e.end_mark.column, ' '), ""});
            frame.parent = document_.parents.size() - 1;
        }
        frames_.push_back(std::move(frame));
    }

    void End(const yaml_event_t& e) {
        if (InKey())
            return KeyCloses(e);
        const TFrame frame = std::move(frames_.back());
        frames_.pop_back();
        // A flow collection ends after its bracket; a block one after its last value.
        Ended(frame.isBlock ? frame.lastEnd : offsets_.ByteOf(e.end_mark.index));
    }

    void Take(const yaml_event_t& e) {
        switch (e.type) {
        case YAML_DOCUMENT_START_EVENT:
            documentStart_ = offsets_.ByteOf(e.end_mark.index);
            break;
        case YAML_SCALAR_EVENT:
            if (e.data.scalar.anchor)
                Anchored(e.data.scalar.anchor, ScalarKey(e));
            if (InKey()) {
                // A string as YAML writes it; null, a boolean or a number as named.
                const auto [key, member] = ScalarKey(e);
                KeyItem(member.starts_with("[") && !member.starts_with("[\"") ? key : YamlKey(key));
                keyEnd_ = offsets_.ByteOf(e.end_mark.index);
            } else {
                Scalar(e);
            }
            break;
        case YAML_ALIAS_EVENT:
            if (InKey()) {
                KeyItem("*" + AnchorName(e.data.alias.anchor));
                keyEnd_ = offsets_.ByteOf(e.end_mark.index);
                break;
            }
            if (AtKey())
                AliasKey(e);
            else
                AliasValue(e);
            Ended(offsets_.ByteOf(e.end_mark.index));
            break;
        case YAML_MAPPING_START_EVENT:
            Start(e, true, e.data.mapping_start.style != YAML_FLOW_MAPPING_STYLE);
            break;
        case YAML_SEQUENCE_START_EVENT:
            Start(e, false, e.data.sequence_start.style != YAML_FLOW_SEQUENCE_STYLE);
            break;
        case YAML_MAPPING_END_EVENT:
        case YAML_SEQUENCE_END_EVENT:
            End(e);
            break;
        default:
            break;
        }
    }

    std::string_view text_;
    TDocument& document_;
    TCharacterOffsets offsets_;
    TLineIndex lines_;
    TReadLimits limits_;
    std::vector<TFrame> frames_;
    std::size_t documentStart_ = 0; // where the document's "---" ends
    // Each anchor's scalar as a key (see ScalarKey), or nullopt for a collection.
    std::map<std::string, std::optional<std::pair<std::string, std::string>>> anchors_;
    std::map<std::string, std::size_t> anchoredEntries_; // the entries that anchors name
    // A key that is a collection, while it is read: what is open in it, its text,
    // and where its last item ends.
    struct TKeyOpen {
        bool isMapping, isBlock;
        std::size_t items;
    };
    std::vector<TKeyOpen> keyOpen_;
    std::string keyText_;
    std::size_t keyEnd_ = 0;
};

bool IsPlainSafe(std::string_view value) {
    // "..." at a line's start ends the document; "1" or "yes" would read as no string.
    if (value.empty() || value.starts_with("...") || ReadsAsNoString(value))
        return false;
    constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
    if (kIndicators.find(value.front()) != std::string_view::npos)
        return false;
    for (const char character : value)
        if (!((character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
              (character >= '0' && character <= '9') || character == '+' || character == '/' ||
              character == '=' || character == '_' || character == '.' || character == '-'))
            return false;
    return true;
}

// The code point that begins at at in UTF-8 text, and its length; a byte that
// begins none stands for itself.
std::pair<char32_t, std::size_t> CodePointAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t size = byte < 0x80    ? 1
                             : byte >= 0xF0 ? 4
                             : byte >= 0xE0 ? 3
                             : byte >= 0xC0 ? 2
                                            : 1;
    if (size == 1 || at + size > text.size())
        return {byte, 1};
    char32_t point = byte & (0x3F >> (size - 1));
    for (std::size_t i = 1; i < size; ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {point, size};
}

// What libyaml takes as it stands inside quotes on one line: it refuses other
// control characters anywhere, and takes NEL, LS and PS as line breaks.
bool StandsAsItIs(char32_t point) {
    return point == '\t' || (point >= 0x20 && point <= 0x7E) ||
           (point >= 0xA0 && point <= 0xD7FF && point != 0x2028 && point != 0x2029) ||
           (point >= 0xE000 && point <= 0xFFFD && point != 0xFEFF) ||
           (point >= 0x10000 && point <= 0x10FFFF);
}

bool StandsInQuotes(std::string_view value) {
    for (std::size_t at = 0; at < value.size();) {
        const auto [point, size] = CodePointAt(value, at);
        if (!StandsAsItIs(point))
            return false;
        at += size;
    }
    return true;
}

std::string YamlDoubleQuoted(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t at = 0; at < value.size();) {
        const auto [point, size] = CodePointAt(value, at);
        const char* escape = point < 0x80 ? CommonEscape(static_cast<char>(point)) : nullptr;
        if (escape) {
            out += escape;
        } else if (point == '"') {
            out += "\\\"";
        } else if (StandsAsItIs(point)) {
            out.append(value.substr(at, size));
        } else {
            // \xXX, \uXXXX and \UXXXXXXXX each name a code point, not a byte.
            const int digits = point <= 0xFF ? 2 : point <= 0xFFFF ? 4 : 8;
            out += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
            for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
                out += kHex[(point >> shift) & 15];
        }
        at += size;
    }
    return out + "\"";
}

} // namespace

// Every entry is built whatever the scope: an alias's value is its anchor's.
TDocument ReadYaml(std::string_view text, const TReadScope&) {
    TDocument document;
    TYamlReader(text, document).Read();
    return document;
}

std::string YamlValue(TQuoting quoting, std::string_view value, bool empty) {
    // A plain scalar that begins with "{" is a mapping: such a value needs quotes.
    if (quoting == TQuoting::Bare && IsPlainSafe(value))
        return empty ? " " + std::string(value) : std::string(value);
    const std::string lead = empty && quoting == TQuoting::Bare ? " " : "";
    if (quoting == TQuoting::Single && StandsInQuotes(value)) {
        std::string out = "'";
        for (const char character : value)
            out += character == '\'' ? std::string("''") : std::string(1, character);
        return lead + out + "'";
    }
    return lead + YamlDoubleQuoted(value);
}

std::string YamlKey(std::string_view key) {
    return IsPlainSafe(key) ? std::string(key) : YamlValue(TQuoting::Double, key, false);
}

} // namespace tavo::syntax::detail
