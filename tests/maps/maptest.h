// Helpers of the maps tests: scratch maps made by the test-map maker.
#pragma once
#include <string>

#include "../../tools/testmaps.h"
#include "support/testsupport.h"

namespace maptest {

// A fresh pattern map in a scratch folder of its own; the map folder's path.
inline std::string patternMap(const std::string &scratch, const std::string &name, const testmaps::PatternMapLayout &spec)
{
  std::string folder = testmaps::join(orbtest::scratchDir(scratch), name);
  int rc = testmaps::writePatternMap(folder, spec);
  if (rc) ADD_FAILURE() << "writePatternMap rc=" << rc;
  return folder;
}

inline std::string levelFolder(const std::string &map, const std::string &stub, int level)
{
  return testmaps::join(map, stub + std::to_string(level));
}

}  // namespace maptest
