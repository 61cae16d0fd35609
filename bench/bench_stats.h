#pragma once
// Order statistics of a benchmark's samples.
#include <algorithm>
#include <cstddef>
#include <vector>

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The sample at fraction p (0..1) of the sorted samples.
inline double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * p))];
}
