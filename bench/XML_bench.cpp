// Parsing a 50 MB GPX track into our tree against pugixml parsing the same
// bytes in place. Both get a fresh copy of the text for each run (outside the
// timing, since both parsers work in place) and both free their tree inside it.
//
// Both trees are hundreds of megabytes. Left to itself the C library hands
// that memory back to the system after each run, and the next run pays a page
// fault per 4 KB, which on a shared virtual machine costs from 20 to 60 us and
// swings with the load: it buried the parsing in noise. So this program keeps
// freed memory in the heap, for both parsers alike, and the ratio compares
// the parsing itself; the notes give each tree's size, which is what a cold
// run pays for.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "foundation/XML.h"
#include "foundation/memory.h"
#include "support/bench_support.h"

namespace {

const bool heapKept = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the library allows
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  return true;
}();

const std::string &trackText()
{
  static std::string text;
  if (!text.empty()) return text;
  std::string path = std::string(ORB_BINARY_DIR) + "/bench-data/track50.gpx";
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    std::error_code ec;
    std::filesystem::create_directories(std::string(ORB_BINARY_DIR) + "/bench-data", ec);
    if (orbbench::runProgram({std::string(ORB_BINARY_DIR) + "/bin/makegpx", path}) != 0) {
      fprintf(stderr, "could not make %s (is tools/makegpx built?)\n", path.c_str());
      exit(1);
    }
    probe.open(path, std::ios::binary);
  }
  std::stringstream ss;
  ss << probe.rdbuf();
  text = ss.str();
  return text;
}

void note(const char *format, double a, double b)
{
  char line[200];
  snprintf(line, sizeof line, format, a, b);
  orbbench::notes().push_back(line);
}

// Untimed parses first, so neither side is timed on a colder heap than the
// other (the second one settles where the library puts the text).
void warmOurs(const std::string &text)
{
  for (int i = 0; i < 2; i++) {
    XML *xml = makeXML(NULL);
    parseXML(xml, makeString(NULL, text.data(), (int32_t)text.size()), "track50.gpx");
    freeXML(xml);
  }
}

void parseOurs(benchmark::State &state)
{
  const std::string &text = trackText();
  warmOurs(text);
  uint64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    String *source = makeString(NULL, text.data(), (int32_t)text.size());
    uint64_t before = kqxmalloced();
    state.ResumeTiming();
    XML *xml = makeXML(NULL);
    int rc = parseXML(xml, source, "track50.gpx");
    if (rc != 0) {
      state.SkipWithError(xml->result ? xml->result->text : "parse failed");
      freeXML(xml);
      break;
    }
    uint64_t held = kqxmalloced() - before;
    if (held > peak) peak = held;
    benchmark::DoNotOptimize(xml->root);
    freeXML(xml);
  }
  state.counters["tree_bytes_per_input_byte"] = (double)peak / (double)text.size();
  static bool noted = false;
  if (!noted) {
    note("xml_parse_vs_pugixml: ours holds %.0f tree bytes at peak, %.2f per input byte", (double)peak,
         (double)peak / (double)text.size());
    noted = true;
  }
}
BENCHMARK(parseOurs)->Name("xml_parse_vs_pugixml/ours")->Unit(benchmark::kMillisecond);

// pugixml's own allocations, counted so its peak can stand beside ours.
std::atomic<uint64_t> pugiBytes{0};

void *pugiAllocate(size_t n)
{
  size_t *p = (size_t *)malloc(n + 16);
  if (!p) return NULL;
  p[0] = n;
  pugiBytes += n;
  return (char *)p + 16;
}

void pugiDeallocate(void *q)
{
  if (!q) return;
  size_t *p = (size_t *)((char *)q - 16);
  pugiBytes -= p[0];
  free(p);
}

void warmReference(const std::string &text)
{
  for (int i = 0; i < 2; i++) {
    char *buffer = (char *)malloc(text.size() + 1);
    memcpy(buffer, text.data(), text.size() + 1);
    {
      pugi::xml_document doc;
      doc.load_buffer_inplace(buffer, text.size());
    }
    free(buffer);
  }
}

void parseReference(benchmark::State &state)
{
  const std::string &text = trackText();
  pugi::set_memory_management_functions(pugiAllocate, pugiDeallocate);
  warmReference(text);
  uint64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    char *buffer = (char *)malloc(text.size() + 1);
    memcpy(buffer, text.data(), text.size() + 1);
    uint64_t before = pugiBytes;
    state.ResumeTiming();
    {
      pugi::xml_document doc;
      pugi::xml_parse_result result = doc.load_buffer_inplace(buffer, text.size());
      if (!result) {
        state.SkipWithError(result.description());
        free(buffer);
        break;
      }
      uint64_t held = pugiBytes - before;
      if (held > peak) peak = held;
      benchmark::DoNotOptimize(doc.first_child());
    }
    free(buffer);
  }
  static bool noted = false;
  if (!noted) {
    note("xml_parse_vs_pugixml: pugixml holds %.0f tree bytes at peak, %.2f per input byte", (double)peak,
         (double)peak / (double)text.size());
    noted = true;
  }
}
BENCHMARK(parseReference)->Name("xml_parse_vs_pugixml/reference")->Unit(benchmark::kMillisecond);

}  // namespace
