// SPDX-License-Identifier: MIT
// An editor for the edit tests where no shell script can be one (Windows): it keeps
// a copy of the file it was given, then replaces one piece of it and, if asked,
// drops its UTF-8 byte-order mark, as some editors do.
//   TAVOCRYPT_TEST_EDITOR_SEEN  where the copy of what it was given goes
//   TAVOCRYPT_TEST_EDITOR_FROM, TAVOCRYPT_TEST_EDITOR_TO  the piece and its stand-in
//   TAVOCRYPT_TEST_EDITOR_DROP_MARK  set: the mark goes
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string path = argv[argc - 1];
    std::string text;
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return 3;
        text.assign(std::istreambuf_iterator<char>(file), {});
    }
    if (const std::string seen = Variable("TAVOCRYPT_TEST_EDITOR_SEEN"); !seen.empty())
        std::ofstream(seen, std::ios::binary) << text;
    const std::string from = Variable("TAVOCRYPT_TEST_EDITOR_FROM");
    if (const std::size_t at = from.empty() ? std::string::npos : text.find(from);
        at != std::string::npos)
        text.replace(at, from.size(), Variable("TAVOCRYPT_TEST_EDITOR_TO"));
    if (!Variable("TAVOCRYPT_TEST_EDITOR_DROP_MARK").empty() && text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return file ? 0 : 4;
}
