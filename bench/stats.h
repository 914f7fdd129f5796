#pragma once
// What every benchmark reports of repeated runs: the median, with the lowest and highest
// value around it, so that a figure comes with its spread rather than as its luckiest run.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavrino::bench {

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

// The spread of at least one value.
inline Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

}  // namespace tavrino::bench
