// Helpers for the benchmark programs.
#pragma once
#include <string>
#include <vector>

namespace orbbench {

// Lines printed after the ratios (peak memory, largest differences, ...).
std::vector<std::string> &notes();

}  // namespace orbbench
