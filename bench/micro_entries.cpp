// Micro-benchmark of the file entries on the wire: encoding a listing block
// as the host does for each folder it lists, and decoding it as the master
// does, in each of the four protocol versions.
//
//   build/release/bin/bench_micro_entries [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fs/fsutil.h"

namespace {

using namespace korvan;

// A listing block's worth of entries: 8.3 file names and a folder, as a
// host's folder of documents lists.
constexpr int kEntries = 16;

std::vector<FsEntry> sampleEntries() {
    std::vector<FsEntry> entries(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        FsEntry& e = entries[static_cast<size_t>(i)];
        e.kind = i == 0 ? kDirEntry : kFileEntry;
        e.number = static_cast<uint16_t>(i + 1);
        e.id = 1002;
        e.size = i == 0 ? 0 : static_cast<uint32_t>(1024 * i + 37);
        e.type = kLocalType;
        e.creator = kLocalCreator;
        e.extra = kLocalExtra;
        e.name = i == 0 ? "LETTERS" : "REPORT" + std::to_string(i) + ".TXT";
    }
    return entries;
}

void encodeListing(benchmark::State& state) {
    thePeer.protoVersion = static_cast<uint16_t>(state.range(0));
    const std::vector<FsEntry> entries = sampleEntries();
    std::vector<uint8_t> block;
    for (auto _ : state) {
        block.clear();
        for (const FsEntry& e : entries) encodeEntry(block, e);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}

void decodeListing(benchmark::State& state) {
    thePeer.protoVersion = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> block;
    for (const FsEntry& e : sampleEntries()) encodeEntry(block, e);
    for (auto _ : state) {
        FsList list;
        decodeEntries(block.data(), block.size(), list);
        benchmark::DoNotOptimize(list.last());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}

void versions(benchmark::internal::Benchmark* b) {
    for (uint16_t v : {kProto257, kProto512, kProto1024, kProto1280}) b->Arg(v);
}

BENCHMARK(encodeListing)->Apply(versions);
BENCHMARK(decodeListing)->Apply(versions);

}  // namespace

BENCHMARK_MAIN();
