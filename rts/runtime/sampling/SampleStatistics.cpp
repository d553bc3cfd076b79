// The size of a table's statistics sample and what a sampled column tells about the table: distinct values,
// values seen once and the estimated distinct values of the whole table.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/util/Setting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace norda {

namespace {

// The weight of the scaled estimator by the share of values seen once: the points of a piecewise-linear curve.
constexpr std::array<std::pair<double, double>, 13> weightPoints{{{0.0, 0.0}, {0.3, -0.002}, {0.6, 0.0},
   {0.7, 0.008}, {0.8, 0.028}, {0.85, 0.05}, {0.9, 0.086}, {0.95, 0.148}, {0.96, 0.173}, {0.97, 0.232},
   {0.98, 0.29}, {0.99, 0.431}, {1.0, 1.0}}};

double singletonWeight(double x) {
   // Every share at or above the last but one point lies on the last segment.
   size_t segment = 0;
   while (segment + 2 < weightPoints.size() && x >= weightPoints[segment + 1].first) ++segment;
   auto [x0, y0] = weightPoints[segment];
   auto [x1, y1] = weightPoints[segment + 1];
   return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// Counts the runs of equal values of the sorted values, then adds the nulls as one more value.
template <class T, class Less, class Equal>
Sampling::DomainStatistics countSorted(std::vector<T>& values, Less less, Equal equal, uint64_t nullCount,
   uint64_t received, uint64_t k, uint64_t n) {
   std::sort(values.begin(), values.end(), less);
   uint64_t distinct = 0, singletons = 0;
   for (size_t i = 0; i < values.size();) {
      size_t runEnd = i + 1;
      while (runEnd < values.size() && equal(values[i], values[runEnd])) ++runEnd;
      ++distinct;
      if (runEnd - i == 1) ++singletons;
      i = runEnd;
   }
   if (received && nullCount > 0) ++distinct;
   if (received && nullCount == 1) ++singletons;

   Sampling::DomainStatistics result;
   result.sampleDistinctCount = static_cast<uint32_t>(distinct);
   result.singletonCount = singletons;
   result.estimatedTableSize =
      k ? static_cast<uint64_t>(static_cast<double>(n) * static_cast<double>(received) / static_cast<double>(k)) : n;
   if (received && result.estimatedTableSize && distinct)
      result.estimatedDomainSize = Sampling::estimateDomainSize(singletons, distinct, received, result.estimatedTableSize);
   return result;
}

template <class T>
Sampling::DomainStatistics countByValue(std::vector<T>& values, uint64_t nullCount, uint64_t received, uint64_t k,
   uint64_t n) {
   return countSorted(values, std::less<T>(), std::equal_to<T>(), nullCount, received, k, n);
}

}

uint64_t Sampling::computeSampleSize(uint64_t n, bool isExternal) {
   double factor = isExternal ? externalTableSampleSizeFactor.get() : sampleSizeFactor.get();
   uint64_t size = std::max<uint64_t>(std::min<uint64_t>(sampleMinTuples.get(), n),
      static_cast<uint64_t>(static_cast<double>(n) * factor));
   return std::min<uint64_t>(size, sampleMaxTuples.get());
}

uint64_t Sampling::estimateDomainSize(uint64_t f1, uint64_t d, uint64_t s, uint64_t n) {
   if (s >= n) return d;
   if (d == s) return n;
   double f1d = static_cast<double>(f1), dd = static_cast<double>(d), sd = static_cast<double>(s),
          nd = static_cast<double>(n);
   double w = singletonWeight(f1d / dd);
   double scaled = nd * std::sqrt(f1d / sd) + (dd - f1d);
   double guaranteedError = f1d * std::sqrt(nd / sd) + (dd - f1d);
   double estimate = w * scaled + (1.0 - w) * guaranteedError;
   return static_cast<uint64_t>(std::max(std::min(estimate, nd), dd));
}

Sampling::DomainStatistics Sampling::countDomainStatistics(std::vector<uint64_t>& values, uint64_t nullCount,
   uint64_t received, uint64_t k, uint64_t n) {
   return countByValue(values, nullCount, received, k, n);
}

Sampling::DomainStatistics Sampling::countDomainStatistics(std::vector<unsigned __int128>& values,
   uint64_t nullCount, uint64_t received, uint64_t k, uint64_t n) {
   return countByValue(values, nullCount, received, k, n);
}

Sampling::DomainStatistics Sampling::countDomainStatistics(std::vector<double>& values, uint64_t nullCount,
   uint64_t received, uint64_t k, uint64_t n) {
   // NaNs sort after every number and form one run; -0.0 and 0.0 are one value.
   auto less = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
   auto equal = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
   return countSorted(values, less, equal, nullCount, received, k, n);
}

Sampling::DomainStatistics Sampling::countDomainStatistics(std::vector<std::string_view>& values,
   uint64_t nullCount, uint64_t received, uint64_t k, uint64_t n) {
   return countByValue(values, nullCount, received, k, n);
}

}
