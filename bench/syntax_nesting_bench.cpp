// SPDX-License-Identifier: MIT
// Reading JSON and YAML nested as deep as the readers take, and refusing a file
// nested a hundred times deeper: neither costs more than the names it makes.
#include "syntax/syntax.h"
#include "tests/coder_support.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tavo::syntax;
using tavo::test::Repeated;

enum class TShape { JsonObjects, JsonArrays, YamlFlow, YamlBlock };

std::string Nested(TShape shape, std::size_t depth) {
    switch (shape) {
    case TShape::JsonObjects:
        return Repeated("{\"a\":", depth) + "\"x\"" + Repeated("}", depth);
    case TShape::JsonArrays:
        return Repeated("[", depth) + "\"x\"" + Repeated("]", depth);
    case TShape::YamlFlow:
        return Repeated("{a: ", depth) + "x" + Repeated("}", depth) + "\n";
    case TShape::YamlBlock:
        return Repeated("- ", depth) + "x\n";
    }
    return {};
}

void Read(benchmark::State& state, TShape shape) {
    const TSyntax syntax =
        shape == TShape::JsonObjects || shape == TShape::JsonArrays ? TSyntax::Json : TSyntax::Yaml;
    const std::string text = Nested(shape, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ReadDocument(syntax, text));
        } catch (const ESyntaxError&) {
            // Deeper than the readers take: what is measured is the refusal.
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Levels(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(10)->Arg(100)->Arg(1000)->Arg(100'000);
}

BENCHMARK_CAPTURE(Read, json_objects, TShape::JsonObjects)->Apply(Levels);
BENCHMARK_CAPTURE(Read, json_arrays, TShape::JsonArrays)->Apply(Levels);
BENCHMARK_CAPTURE(Read, yaml_flow, TShape::YamlFlow)->Apply(Levels);
BENCHMARK_CAPTURE(Read, yaml_block, TShape::YamlBlock)->Apply(Levels);

} // namespace

BENCHMARK_MAIN();
