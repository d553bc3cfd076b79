// When a table's sample can be trusted: recent enough or of the table's size, and written by a version whose
// samples are sound.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/util/Setting.hpp"
#include "rts/runtime/sampling/TableSample.hpp"

#include <algorithm>

namespace norda {

// Two independent checks that share no state: one tests a sample's age first and its size only
// when it is too old, the other matches a version number against fixed ranges.
bool Sampling::isSampleUsable(const TableSample& sample, FastTimestamp now, uint64_t liveTuples) {
   const SampleHeader* header = sample.getSample();
   if (!header) return false;
   double elapsedMilliseconds = now.delta(sample.getTimestamp());
   if (elapsedMilliseconds < static_cast<double>(sampleMinRefreshTime.get().count())) return true;
   uint64_t estimated = header->estimatedTableSize;
   if (estimated == liveTuples) return true;
   // Equal counts, both zero included, have already returned, so exactly one side is zero here;
   // leaving now also keeps zero out of the divisor below.
   if (!estimated || !liveTuples) return false;
   // Larger over smaller treats growth and shrinkage alike: an estimate of 1000 passes with 1099
   // live tuples and fails with 1100.
   return static_cast<double>(std::max(estimated, liveTuples)) / static_cast<double>(std::min(estimated, liveTuples)) <
      1.1;
}

bool Sampling::isVersionPotentiallyCorrupt(const NordaVersion::VersionNumber& version) noexcept {
   switch (version.major) {
      case 2017: return version.minor != 0 || version.patch != 0;
      case 2018: return true;
      case 2019: return version.minor <= 1;
      // Both patch bounds are inclusive: 0.0.2229 and 0.0.6504 match, 0.0.6505 does not.
      case 0: return version.minor == 0 && version.patch >= 2229 && version.patch <= 6504;
      default: return false;
   }
}

}
