/*
 * Summarize sorts its own copy of the sample and takes min, max and median from it; Median and
 * SpreadText are built on it.
 */
#include "sample_summary.h"

#include <algorithm>
#include <cstdio>

namespace brightmoor::bench {

SampleSummary Summarize(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An odd count takes the middle value; an even one averages the two middle values. For
    // {3,1,2,4}: sorted 1,2,3,4, middle 2, median (2+3)/2 = 2.5.
    const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

double Median(std::vector<double> values) {
    return Summarize(std::move(values)).median;
}

std::string SpreadText(const std::vector<double>& values, int decimals) {
    const SampleSummary summary = Summarize(values);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f-%.*f", decimals, summary.min, decimals, summary.max);
    return text;
}

}  // namespace brightmoor::bench
