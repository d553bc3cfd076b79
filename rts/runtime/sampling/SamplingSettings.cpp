// The settings that size samples, decide where they live and how often they are refreshed, and shape clustered
// sampling; the checked cluster factor and the random seeds of samples without a fixed one.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/osdep/RandomSource.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

// Defines the settings that bound a sample's size, its refresh rate and its persistence, and two
// helpers for code that draws samples. The settings are global objects that carry their own
// defaults and descriptions. The cluster factor is range-checked when it is read through its
// helper, whose error is reported under this module path. The seed helper depends on none of the
// settings.
constexpr const char* modulePath = "norda/rts/runtime/Sampling";

}

// By this definition 1,000,000 tuples give a sample of 5,000. Below 200,000 tuples (1,000 / 0.005)
// the default of sample_min_tuples is the larger number.
Setting<double> sampleSizeFactor(SettingOptions::Public | SettingOptions::Mutable, "sample_size_factor",
   "The ratio between sample size and table size. If table size permits, an in-memory sample will hold at least "
   "`sample_min_tuples` tuples and up to `sample_max_tuples` tuples.",
   0.005);
// A tenth of the ratio for usual tables, so the default minimum of 1,000 outweighs it up to
// 2,000,000 tuples.
Setting<double> externalTableSampleSizeFactor(SettingOptions::Public | SettingOptions::Mutable,
   "external_table_sample_size_factor",
   "The ratio between sample size and table size for external tables. If table size permits, an in-memory sample "
   "will hold at least `sample_min_tuples` tuples and up to `sample_max_tuples` tuples (external table equivalent "
   "to sample_size_factor for usual tables).",
   0.0005);
Setting<std::chrono::milliseconds> sampleMinRefreshTime(SettingOptions::Mutable, "sample_min_refresh_time",
   "The minimum time interval between updates of the sample i.e., samples get never refreshed more than once in "
   "this time interval, but there are additional conditions so they might get updated much less",
   std::chrono::milliseconds(50));
// Read it through Sampling::getClusterFactor, which holds the range check; a direct get() skips
// that.
Setting<double> sampleClusterBlockFactor(SettingOptions::Public, "sample_cluster_block_factor",
   "The factor relative to the total number of tuples in the table that are considered for clustered sampling",
   0.1);
Setting<double> sampleClusterBlockFactorThreshold(SettingOptions::Public, "sample_cluster_block_factor_threshold",
   "The minimum ratio between sampled and unsampled tuples that are considered for clustered sampling", 0.001);
Setting<bool> sampleEstimateLambda(SettingOptions::Public | SettingOptions::Mutable, "sample_estimate_lambda",
   "Estimate the cardinality of lambda restrictions on the sample. Else a rough formula is used.", true);
Setting<unsigned> sampleMaxTuplesPersisted(SettingOptions::Public, "sample_max_tuples_persisted",
   "The maximum number of tuples that the persisted sample will hold to bound extract sizes.", 1000);
Setting<unsigned> sampleMinTuples(SettingOptions::Public, "sample_min_tuples",
   "The minimum number of tuples that an in-memory sample will hold.", 1000);
Setting<unsigned> sampleMaxTuples(SettingOptions::Public | SettingOptions::Mutable, "sample_max_tuples",
   "The maximum number of tuples that an in-memory sample will hold. Hard upper bound, even if `sample_min_tuples` "
   "holds a larger limit.",
   100000000);
Setting<bool> sampleAlwaysPersist(SettingOptions::Public | SettingOptions::Mutable, "sample_always_persist",
   "Should the sample always be persisted regardless of the number of tuples in it. Sample may still not be "
   "persisted if the database is opened readonly",
   false);

// A value out of range raises an error here instead of being clamped; 0.0 and 1.0 both pass.
double Sampling::getClusterFactor() {
   // Read once into a local, so that the value checked is also the value returned.
   double factor = sampleClusterBlockFactor.get();
   // Written so that NaN fails as well.
   if (!(factor >= 0.0 && factor <= 1.0))
      throw RuntimeException(makeSqlstate("42P21"),
         LocalizedString(modulePath, "Invalid global.sample_cluster_block_factor setting: Must be in [0.0, 1.0]"));
   return factor;
}

uint64_t Sampling::createRandomSeed() { return randomDeviceValue(); }

}
