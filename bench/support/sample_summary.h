#pragma once

#include <string>
#include <vector>

namespace brightmoor::bench {

// What a benchmark reports of a side's rounds: the median, and the spread around it so a reader can
// tell a real difference from noise.
struct SampleSummary {
    double median = 0;
    double min = 0;
    double max = 0;
};

// An empty sample summarises to zeros.
SampleSummary Summarize(std::vector<double> values);

double Median(std::vector<double> values);

// "min-max" with `decimals` places, to print beside a median.
std::string SpreadText(const std::vector<double>& values, int decimals = 2);

}  // namespace brightmoor::bench
