// Helpers shared by the geodesy tests: reference tables made by GeographicLib
// (tools/utm_table.sh, tools/greatcircle_table.sh) and Strings in and out.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "support/testsupport.h"

namespace geotest {

// The data lines of a fixture table, each split into its fields ('|' is a
// field of its own and is dropped).
inline std::vector<std::vector<std::string>> readTable(const std::string &name)
{
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(orbtest::readFile(orbtest::fixture(name)));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> row;
    std::string w;
    while (words >> w)
      if (w != "|") row.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

// The text of a String, which is freed; "(NULL)" for none.
inline std::string take(String *s)
{
  if (!s) return "(NULL)";
  std::string t = s->text;
  freeString(s);
  return t;
}

// The degree sign as the formats write it (U+00BA in UTF-8), for building
// expected texts.
inline std::string deg(const std::string &text)
{
  std::string out;
  for (char c : text) {
    if (c == '*')
      out += "\xC2\xBA";
    else
      out += c;
  }
  return out;
}

}  // namespace geotest
