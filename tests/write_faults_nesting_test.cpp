// SPDX-License-Identifier: MIT
#include "coder_support.h"
#include "write_faults.h"

#include <chrono>
#include <functional>

namespace tavo {
namespace {

using test::Repeated;
using test::WriteFaults;

// Runs the values command on deeply nested or long-keyed JSON and YAML files and holds each run to
// fixed limits of memory and time. CheckCosts first runs a broken document to learn the exit
// status of a syntax error, then writes, times and judges the rows one by one. A row may be read
// or refused; a refusal has to look like that of the broken document and name the file and a line.
struct CostCase {
    const char* what;
    const char* fileName;
    std::string content;
};

// One ceiling serves small and large rows alike. The object row at 100,000 levels is about 600 KB
// of text (six bytes a level), while one byte kept per pair of levels would come to 10 GB.
constexpr long kPeakLimitKilobytes = 200 * 1024;
// Well under a second where the cost is linear; generous for a loaded machine.
constexpr std::chrono::seconds kTimeLimit{5};

// The document is read, or refused as a syntax error is, naming where; never at a
// cost that grows faster than the file.
void ExpectReadOrRefusedCheaply(const test::ProcessResult& syntaxError, const CostCase& row,
                                const test::ProcessResult& result,
                                std::chrono::steady_clock::duration took) {
    SCOPED_TRACE(row.what);
    EXPECT_LT(result.peakKilobytes, kPeakLimitKilobytes);
    EXPECT_LT(took, kTimeLimit);
    // The limits above hold for both outcomes; what follows concerns refusals alone.
    if (result.exitStatus == 0)
        return;
    EXPECT_EQ(result.exitStatus, syntaxError.exitStatus) << result.err;
    EXPECT_NE(result.err.find(row.fileName), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("line "), std::string::npos) << result.err;
}

// values on each row's file, held to what values does with a broken file.
void CheckCosts(const std::filesystem::path& folder,
                const std::function<test::ProcessResult(const std::string&)>& values,
                const std::vector<CostCase>& rows) {
    test::WriteWhole(folder / "broken.json", "{\"a\": ");
    const test::ProcessResult syntaxError = values("broken.json");
    // Without a failing status here, the comparison made for refused rows would mean nothing, so
    // no row is run.
    ASSERT_NE(syntaxError.exitStatus, 0);
    for (const CostCase& row : rows) {
        test::WriteWhole(folder / row.fileName, row.content);
        // The clock starts after the file is written, so the time covers the run of the program
        // and not the preparation.
        const auto start = std::chrono::steady_clock::now();
        const test::ProcessResult result = values(row.fileName);
        ExpectReadOrRefusedCheaply(syntaxError, row, result,
                                   std::chrono::steady_clock::now() - start);
    }
}

// The "open.json" row never closes its brackets, so it is not valid JSON at any depth; the other
// rows are balanced or need no closing.
std::vector<CostCase> NestedRows(std::size_t depth) {
    return {
        {"JSON objects", "objects.json",
         Repeated("{\"a\":", depth) + "\"x\"" + Repeated("}", depth)},
        {"JSON arrays", "arrays.json", Repeated("[", depth) + "\"x\"" + Repeated("]", depth)},
        {"JSON open brackets", "open.json", Repeated("[", depth)},
        {"YAML flow mappings", "flow_mappings.yaml",
         Repeated("{a: ", depth) + "x" + Repeated("}", depth) + "\n"},
        {"YAML flow sequences", "flow_sequences.yaml",
         Repeated("[", depth) + "x" + Repeated("]", depth) + "\n"},
        {"YAML block sequences", "block.yaml", Repeated("- ", depth) + "x\n"},
        {"YAML block mappings in sequences", "block_mappings.yaml",
         Repeated("- ", depth) + "b: x\n"},
    };
}

TEST_F(WriteFaults, NestingAtSixteenThousandLevelsCostsInProportionToTheFile) {
    CheckCosts(
        folder.Path(),
        [this](const std::string& name) {
            return Run({"values", name});
        },
        NestedRows(16'000));
}

TEST_F(WriteFaults, NestingAtAHundredThousandLevelsCostsInProportionToTheFile) {
    CheckCosts(
        folder.Path(),
        [this](const std::string& name) {
            return Run({"values", name});
        },
        NestedRows(100'000));
}

// Each entry's name holds its whole path: many entries under one long path.
TEST_F(WriteFaults, ManyEntriesUnderALongPathCostInProportionToTheFile) {
    // With 8,000 entries below a key of 50,000 bytes, a full copy of the path per entry would take
    // 400 MB, nearly twice the memory limit.
    const std::string longKey = Repeated("k", 50'000);
    CheckCosts(folder.Path(),
               [this](const std::string& name) {
                   return Run({"values", name});
               },
               {
                   {"JSON", "long.json",
                    "{\"" + longKey + "\": {" + Repeated("\"a\": \"\", ", 8'000) + "\"a\": \"\"}}"},
                   {"YAML flow", "long_flow.yaml",
                    "{? " + longKey + " : {" + Repeated("a: x, ", 8'000) + "a: x}}\n"},
                   {"YAML block", "long_block.yaml",
                    "? " + longKey + "\n:\n" + Repeated("  a: x\n", 8'000)},
                   {"JSON nested", "long_nested.json",
                    "{\"" + longKey + "\": " + Repeated("[", 900) + Repeated("\"\", ", 8'000) +
                        "\"\"" + Repeated("]", 900) + "}"},
               });
}

} // namespace
} // namespace tavo
