// Insert and find of many names: the string pointer map against std::unordered_map.
#include "k3core/collections/hash/string_ptr_map.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Names of 6 to 20 characters from a fixed-seed generator, like unit and definition names.
std::vector<std::string> make_names(size_t count) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_.";
    uint32_t state = 12345;
    auto next = [&state] {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run and both
        // maps get identical names. The shift drops the low bits, which repeat with short periods
        // in this kind of generator.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string name(6 + next() % 15, ' ');
        // The array has 38 characters and a terminator; the minus 1 keeps the terminator out of
        // the names.
        for (char& c : name)
            c = alphabet[next() % (sizeof alphabet - 1)];
        // The index makes names differ even when their random parts are equal. It also lengthens
        // them: with 16,384 names, keys run from 7 to 25 characters.
        names.push_back(name + std::to_string(i));
    }
    return names;
}

void* value_for(size_t i) {
    // Adding 1 keeps the value for index 0 from being a null pointer. These are only tagged
    // numbers and must not be dereferenced.
    return reinterpret_cast<void*>(uintptr_t(i + 1));
}

void BM_string_ptr_map_insert(benchmark::State& state) {
    const std::vector<std::string> names = make_names(size_t(state.range(0)));
    for (auto _ : state) {
        // A new map in each iteration means that growth from empty and the final freeing are both
        // timed.
        kelvo::string_ptr_map_t map;
        for (size_t i = 0; i < names.size(); ++i)
            map.set(names[i].data(), uint32_t(names[i].size()), value_for(i));
        benchmark::DoNotOptimize(map.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_unordered_map_insert(benchmark::State& state) {
    const std::vector<std::string> names = make_names(size_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string, void*> map;
        // Inserting copies the key into a std::string of the map's own, so that copy is part of
        // this cost.
        for (size_t i = 0; i < names.size(); ++i)
            map[names[i]] = value_for(i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_string_ptr_map_find(benchmark::State& state) {
    const std::vector<std::string> names = make_names(size_t(state.range(0)));
    // Filled once before the timed loop; the lookups then ask only for names that were inserted,
    // so misses are not measured.
    kelvo::string_ptr_map_t map;
    for (size_t i = 0; i < names.size(); ++i)
        map.set(names[i].data(), uint32_t(names[i].size()), value_for(i));
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(map.find(name.data(), uint32_t(name.size())));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_unordered_map_find(benchmark::State& state) {
    const std::vector<std::string> names = make_names(size_t(state.range(0)));
    std::unordered_map<std::string, void*> map;
    for (size_t i = 0; i < names.size(); ++i)
        map[names[i]] = value_for(i);
    // The keys are already std::string objects, so no temporary is built per lookup.
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(map.find(name));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 1,024 and 16,384 names, the same sizes for each benchmark so that the items per second compare
// directly.
BENCHMARK(BM_string_ptr_map_insert)->Arg(1 << 10)->Arg(1 << 14);
BENCHMARK(BM_unordered_map_insert)->Arg(1 << 10)->Arg(1 << 14);
BENCHMARK(BM_string_ptr_map_find)->Arg(1 << 10)->Arg(1 << 14);
BENCHMARK(BM_unordered_map_find)->Arg(1 << 10)->Arg(1 << 14);

} // namespace
