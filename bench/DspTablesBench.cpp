// What an engine's first open costs in table building: the whole table set in a fresh pool,
// and its larger parts on their own.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/tables/BandlimitedSaw.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/StoredWaveData.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/patch/XWaveMemory.h"

namespace {

// Times table building at several scales: the whole set in a pool, the lookup tables and one
// band-limited saw on heap memory, and single bank wavetables loaded into an existing set. The
// first three build everything anew inside the timed loop, so creating and freeing the memory
// counts as well. The last keeps one table set and moves to a new id at each iteration.
void FirstOpenTableSet(benchmark::State& state) {
    mv::XDspTableSettings settings;
    settings.MaxWindow = int(state.range(0));
    for (auto _ : state) {
        // Declared first and so destroyed last: the memory and the tables built on it go before
        // the pool at the end of each iteration.
        std::unique_ptr<mv::XGlobalMemory> pool(mv::XGlobalMemory::Create(1024));
        mv::XPoolWaveMemory memory(*pool);
        mv::XDspTables tables(memory, settings, "");
        benchmark::DoNotOptimize(tables.WaveRegistry().Base[42]);
        // Overwritten at each iteration, so the report shows the last pool's use.
        state.counters["poolMiB"] = double(pool->LowUsed()) / double(mv::XGlobalMemory::kMiB);
    }
}
BENCHMARK(FirstOpenTableSet)->Arg(1023)->Arg(4095)->Unit(benchmark::kMillisecond)->Iterations(5);

void LookupTablesOnly(benchmark::State& state) {
    for (auto _ : state) {
        mv::XHeapWaveMemory memory;
        mv::XLookupTables tables;
        mv::InitDspTables(tables, memory, mv::XDspTableSettings{});
        benchmark::DoNotOptimize(tables.SineTable[1]);
    }
}
BENCHMARK(LookupTablesOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void DigitalSaw(benchmark::State& state) {
    for (auto _ : state) {
        mv::XHeapWaveMemory memory;
        mv::XWaveTable table{};
        mv::BuildBandlimitedTable(table, memory, 1023);
        benchmark::DoNotOptimize(table.Data[8192]);
    }
}
BENCHMARK(DigitalSaw)->Unit(benchmark::kMillisecond)->Iterations(5);

void LoadBankWaveTable(benchmark::State& state) {
    std::unique_ptr<mv::XGlobalMemory> pool(mv::XGlobalMemory::Create(1024));
    mv::XPoolWaveMemory memory(*pool);
    mv::XDspTables tables(memory, mv::XDspTableSettings{}, "");
    int id = 6;
    for (auto _ : state) {
        tables.LoadWaveTable(id);
        // Ids run from 6 to 45 and then from 800 to 887, 128 in all, with none repeated. The 20
        // iterations registered below use 6 to 25.
        id = id == 45 ? 800 : id + 1;
        if (id > 887) state.SkipWithError("ran out of bank ids");
    }
}
BENCHMARK(LoadBankWaveTable)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
