// The allocator and String against the C library and std::string.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "foundation/String.h"
#include "foundation/memory.h"

namespace {

// Each iteration allocates and frees one 64-byte block; DoNotOptimize keeps the pointer live so
// the pair cannot be dropped from the loop.
void allocFreeOurs(benchmark::State &state)
{
  for (auto _ : state) {
    void *p = kqxmalloc(64);
    benchmark::DoNotOptimize(p);
    kqxfree(p);
  }
}
BENCHMARK(allocFreeOurs)->Name("alloc_free_vs_malloc/ours");

void allocFreeReference(benchmark::State &state)
{
  for (auto _ : state) {
    void *p = malloc(64);
    benchmark::DoNotOptimize(p);
    free(p);
  }
}
BENCHMARK(allocFreeReference)->Name("alloc_free_vs_malloc/reference");

// A 1 MB text from 10,000 pieces of about 100 bytes.
const std::string &piece(int i)
{
  // Seven pieces built on the first call, of 95, 97, ... 107 bytes, filled with 'a' to 'g'. Ten
  // thousand calls with i % 7 average about 101 bytes each, so about 1 MB in all.
  static std::string pieces[7];
  if (pieces[0].empty())
    for (int k = 0; k < 7; k++) pieces[k] = std::string(95 + k * 2, (char)('a' + k));
  return pieces[i % 7];
}

void concatOurs(benchmark::State &state)
{
  for (auto _ : state) {
    String *s = makeStringc("");
    // concatString returns the string to carry on with, so s is replaced on every step and the
    // final string is freed at the end of each iteration.
    for (int i = 0; i < 10000; i++) s = concatString(s, piece(i).c_str());
    benchmark::DoNotOptimize(s->text);
    freeString(s);
  }
}
BENCHMARK(concatOurs)->Name("string_concat_vs_std/ours")->Unit(benchmark::kMillisecond);

void concatReference(benchmark::State &state)
{
  for (auto _ : state) {
    std::string s;
    // The reference grows by std::string's own reallocation and is destroyed at the end of each
    // iteration.
    for (int i = 0; i < 10000; i++) s += piece(i);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(concatReference)->Name("string_concat_vs_std/reference")->Unit(benchmark::kMillisecond);

}  // namespace
