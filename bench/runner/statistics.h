/*
 * Reduces a set of measurements to its median and quartiles, with quantile working on its own
 * sorted copy.
 */
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

/// Median and quartiles by linear interpolation between order statistics.
struct Spread {
    double median = 0;
    double lowerQuartile = 0;
    double upperQuartile = 0;
};

// For {1, 2, 3, 4} and q 0.25 the position is 0.75, giving 1.75. The min keeps q = 1 inside the
// vector.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    double position = q * static_cast<double>(values.size() - 1);
    auto below = static_cast<size_t>(position);
    size_t above = std::min(below + 1, values.size() - 1);
    double fraction = position - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

inline Spread spreadOf(const std::vector<double>& values) {
    return {quantile(values, 0.5), quantile(values, 0.25), quantile(values, 0.75)};
}

}  // namespace bench
