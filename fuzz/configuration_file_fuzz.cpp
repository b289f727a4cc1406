// SPDX-License-Identifier: MIT
// The reader of tavocrypt.conf: any content gives values or the settings error,
// and what it accepts it reads the same way again once written back.
#include "config/configuration.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavo;
    try {
        const auto values = ParseConfigurationText(fuzz::AsText(data, size), "fuzz.conf");
        std::string written = "\n"; // so that no name read stands where a byte-order mark goes
        for (const auto& [name, value] : values) {
            fuzz::Check(name.find('\n') == std::string::npos &&
                            value.find('\n') == std::string::npos,
                        "a value holds a line break");
            written += name + "=" + value + "\n";
        }
        // A name that is empty or starts with "#" cannot be written back as it was read.
        bool writable = true;
        for (const auto& [name, value] : values)
            writable = writable && !name.empty() && name.front() != '#' &&
                       name.find('=') == std::string::npos;
        if (writable)
            fuzz::Check(ParseConfigurationText(written, "fuzz.conf") == values,
                        "values read back differ");
    } catch (const ESettingsException&) {
    }
    return 0;
}
