#pragma once
// Microsecond samples reduced to median, 99th percentile and mean: what
// qorterm prints of its round trips, and what the benchmarks tabulate.
#include <algorithm>
#include <vector>

namespace qor::linkserver {

struct LatencyFigures {
  double p50 = 0, p99 = 0, mean = 0;
};

inline LatencyFigures latency_figures(std::vector<double> us) {
  LatencyFigures f;
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  f.p50 = us[us.size() / 2];
  f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  for (double v : us) f.mean += v;
  f.mean /= static_cast<double>(us.size());
  return f;
}

}  // namespace qor::linkserver
