// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#endif

namespace tavo::test {

// Supplies the tests with their data and with a few checks: conversions between hexadecimal, text
// and bytes, random bytes and keys, the known-answer table, and ways to cut an input into pieces.
// LoadKnownAnswers builds its keys and texts through KeyFromHex and FromHex, so a malformed field
// there throws. All random data comes from the one generator in Random, so a seed replays a run
// only if the draws come in the same order.
std::string FromHex(std::string_view hex) {
    if (hex == "-")
        return {};
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd number of hexadecimal digits");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

TCipherKey KeyFromHex(std::string_view hex) {
    const std::string bytes = FromHex(hex);
    if (bytes.size() != 16)
        throw std::invalid_argument("a key has 16 bytes");
    TCipherKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

std::string ToHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Unsigned, because a byte above 127 in a signed char would give a negative index; 0xAF
    // becomes "AF", high half first.
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string AsTextReads(std::string text) {
    if (kLineBreak == "\n")
        return text;
    std::string lines;
    // A CR goes only when an LF follows it directly: "a\r\r\nb" becomes "a\r\nb", and a CR at the
    // very end stays.
    for (std::size_t at = 0; at < text.size(); ++at)
        if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))
            lines += text[at];
    return lines;
}

std::string Utf16(std::string_view ascii, bool bigEndian) {
    std::string out;
    for (const char character : ascii) {
        if (bigEndian)
            out += '\0';
        out += character;
        if (!bigEndian)
            out += '\0';
    }
    return out;
}

std::mt19937_64& Random() {
    // The initializer runs once, at the first call, so the seed is printed once and recorded with
    // whichever test draws first. Later calls continue the same sequence.
    static std::mt19937_64 generator = [] {
        const char* given = std::getenv("TAVOCRYPT_TEST_SEED");
        const std::uint64_t seed =
            given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
        testing::Test::RecordProperty("seed", std::to_string(seed));
        std::printf("random seed: %llu (set TAVOCRYPT_TEST_SEED to replay)\n",
                    static_cast<unsigned long long>(seed));
        return std::mt19937_64(seed);
    }();
    return generator;
}

std::string RandomBytes(std::size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (auto& character : bytes)
        character = static_cast<char>(byte(Random()));
    return bytes;
}

TCipherKey RandomKey() {
    const std::string bytes = RandomBytes(16);
    TCipherKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

std::vector<KnownAnswer> LoadKnownAnswers() {
    std::ifstream file(TAVOCRYPT_TEST_DATA_DIR "/known_answers.txt");
    if (!file)
        throw std::runtime_error("cannot open known_answers.txt");
    std::vector<KnownAnswer> answers;
    std::string line;
    // Skipped lines are counted too, so the number in an error or an answer is the line's place in
    // the file.
    for (int number = 1; std::getline(file, line); ++number) {
        std::istringstream fields(line);
        KnownAnswer answer;
        std::string key, second, third;
        if (!(fields >> answer.kind) || answer.kind.front() == '#')
            continue;
        if (!(fields >> key >> second >> third))
            throw std::runtime_error("known_answers.txt line " + std::to_string(number) +
                                     ": too few fields");
        answer.key = KeyFromHex(key);
        answer.line = number;
        // The order of the fields after the key depends on the kind: roundtrip has the plain text
        // first, while sealed and decrypt have the cipher text first, and sealed adds a nonce as a
        // fifth field.
        if (answer.kind == "roundtrip") {
            answer.plain = FromHex(second);
            answer.cipherText = third;
        } else if (answer.kind == "sealed") {
            std::string nonce;
            if (!(fields >> nonce))
                throw std::runtime_error("known_answers.txt line " + std::to_string(number) +
                                         ": a sealed answer needs its nonce");
            answer.cipherText = second;
            answer.plain = FromHex(third);
            answer.nonce = FromHex(nonce);
        } else if (answer.kind == "decrypt") {
            answer.cipherText = second;
            answer.plain = FromHex(third);
        } else if (answer.kind == "fail") {
            answer.cipherText = second;
            answer.failure = third;
        } else {
            throw std::runtime_error("known_answers.txt line " + std::to_string(number) +
                                     ": unknown kind " + answer.kind);
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

std::vector<std::vector<std::string_view>> PieceSplits(std::string_view input) {
    std::vector<std::vector<std::string_view>> splits;
    // Both ends are included, so an input of 64 bytes gives 65 cuts, the first and last with an
    // empty piece. The pieces are views into input, which must outlive them.
    if (input.size() <= 64) {
        for (std::size_t cut = 0; cut <= input.size(); ++cut)
            splits.push_back({input.substr(0, cut), input.substr(cut)});
    }
    // The last piece may be shorter: 10 bytes in pieces of 4 give 4, 4 and 2. Single bytes are
    // left out above 4096 bytes to bound the number of pieces; an empty input gives lists with no
    // pieces.
    for (std::size_t piece : {1, 3, 4, 7, 64, 65536}) {
        if (piece == 1 && input.size() > 4096)
            continue;
        std::vector<std::string_view> pieces;
        for (std::size_t at = 0; at < input.size(); at += piece)
            pieces.push_back(input.substr(at, piece));
        splits.push_back(std::move(pieces));
    }
    return splits;
}

void ExpectNoKeyMaterial(std::string_view text, std::string_view keyHex) {
    std::string lower(keyHex), upper(keyHex);
    for (std::size_t i = 0; i < keyHex.size(); ++i) {
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(keyHex[i])));
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(keyHex[i])));
    }
    // Both spellings are searched because text may show the key in another case than keyHex has.
    for (const std::string& key : {lower, upper})
        for (std::size_t at = 0; at + 8 <= key.size(); at += 4)
            EXPECT_EQ(text.find(key.substr(at, 8)), std::string_view::npos)
                << "key material in: " << text;
}

bool RunsUnderWine() {
#ifdef _WIN32
    // Wine's ntdll exports this function and the one in Windows does not. GetModuleHandleW takes
    // no reference, so there is nothing to free.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

} // namespace tavo::test
