// Micro-benchmark of the string resources: looking a string up by number
// and filling a format from the resource file, as every error report, host
// status line and statistics line does.
//
//   build/release/bin/bench_micro_strings [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <string>

#include "resources/strings.h"

namespace {

using namespace korvan;

// An error text (3000 + number) and a number the resources lack.
constexpr int kErrorText = 3103;
constexpr int kMissing = 2999;

void lookUp(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    benchmark::DoNotOptimize(get_string(id));  // loads the resources once
    for (auto _ : state) benchmark::DoNotOptimize(get_string(id));
}
BENCHMARK(lookUp)->Arg(kErrorText)->Arg(kMissing);

// The three-number statistics line of the block protocol.
void formatNumbers(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(format_resource("Sent: %ld blocks, %ld NAKs received, %ld retries", {1234L, 5L, 17L}));
}
BENCHMARK(formatNumbers);

// Width, precision, zero padding and hexadecimal, with a text argument.
void formatFields(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            format_resource("%-12.8s|%08X|%+5d|%c", {std::string_view("REPORT1.TXT"), 0xBEEFL, 42L, long{'A'}}));
}
BENCHMARK(formatFields);

}  // namespace

BENCHMARK_MAIN();
