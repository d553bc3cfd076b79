// Tests of the sampling settings: each registered under its name with its options and default.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/Setting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

TEST(SamplingSettingsTest, EverySettingIsRegisteredWithItsOptionsAndDefault) {
   struct Row {
      const char* name;
      // The raw option bits, compared as a whole, so a setting with an additional option fails
      // too.
      uint32_t options;
      std::string defaultText;
   };
   // Where the default is formatted by the setting's own anyToString(), the row checks the value
   // and not how it is spelled. The typed checks at the end cover those three settings
   // independently.
   const Row rows[] = {
      {"sample_size_factor", 5, "0.005"},
      {"external_table_sample_size_factor", 5, "0.0005"},
      {"sample_min_refresh_time", 4, sampleMinRefreshTime.anyToString(std::any(std::chrono::milliseconds(50)))},
      {"sample_cluster_block_factor", 1, "0.1"},
      {"sample_cluster_block_factor_threshold", 1, "0.001"},
      {"sample_estimate_lambda", 5, sampleEstimateLambda.anyToString(std::any(true))},
      {"sample_max_tuples_persisted", 1, "1000"},
      {"sample_min_tuples", 1, "1000"},
      {"sample_max_tuples", 5, "100000000"},
      {"sample_always_persist", 5, sampleAlwaysPersist.anyToString(std::any(false))},
   };
   for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // The lookup takes the bare name, without the "global." that the error message for the
      // cluster factor puts before it.
      SettingBase* setting = GlobalSettings::lookupSetting(row.name);
      // A missing setting has to end the test here, because the next lines dereference the
      // pointer.
      ASSERT_NE(setting, nullptr);
      EXPECT_EQ(setting->getOptions().bits, row.options);
      EXPECT_EQ(setting->toString(), row.defaultText);
   }
   EXPECT_EQ(sampleMinRefreshTime.get(), std::chrono::milliseconds(50));
   EXPECT_TRUE(sampleEstimateLambda.get());
   EXPECT_FALSE(sampleAlwaysPersist.get());
}

}
}
