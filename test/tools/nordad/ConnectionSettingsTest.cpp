// Tests of the registration of the connection and write-buffer settings: names, options, defaults and order.
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/WriteBuffer.hpp"

#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Compares the process-wide settings registry with two tables, one row per setting: its name, its
// option bits and its default as text. The first test looks up the rows of both tables one by one.
// The second uses the connection table alone and reads its row order as the registration order, so
// rows there can't be moved freely, while the write-buffer rows can. The third checks that
// multi-part queries are off and how requiring them fails.
struct Registered {
   const char* name;
   uint32_t options;
   const char* defaultText;
};

// Sums of the option bits 1, 2 and 4: 7 has all three, 5 has 1 and 4 but not 2. A 0 in a row means
// that none of them is set.
constexpr uint32_t publicSessionMutable = 7, publicMutable = 5, publicOnly = 1, mutableOnly = 4;

// The connection settings in registration order, the experimental feature first.
const Registered connectionSettings[] = {{"experimental_multipart_queries", mutableOnly, "0"},
   {"postgres_connect_compatibility", 0, "1"}, {"log_connection", publicSessionMutable, "1"},
   {"use_spooling_fallback", publicMutable, "1"}, {"log_spooling_fallback_verbose", publicSessionMutable, "0"},
   {"connection_obfuscate_password", 0, "1"}, {"log_troublesome_query_plans", publicSessionMutable, "1"},
   {"max_query_size", publicMutable, "67108864"}, {"log_client_alive_checks", publicMutable, "0"},
   {"log_incoming_messages_binary", publicMutable, "0"}, {"log_incoming_messages_binary_truncation", 0, "4000"},
   {"troublesome_query_execution_threshold", publicSessionMutable, "10s"},
   {"client_slow_threshold", publicSessionMutable, "200ms"}, {"client_slow_phase_threshold", publicSessionMutable, "100ms"},
   {"connection_migration", publicOnly, "0"}, {"connection_migration_timeout", publicOnly, "30s"},
   {"log_query_cpu", publicSessionMutable, "1"}, {"authentication_timeout", publicOnly, "1min"}};

const Registered writeBufferSettings[] = {{"writebuffer_max_pending", mutableOnly, "67108864"},
   {"log_writebuffer", publicSessionMutable, "0"}, {"writebuffer_max_size_per_thread", publicMutable, "0"},
   {"writebuffer_min_size_per_query", publicMutable, "0"}, {"write_buffer_file_allocation", mutableOnly, "134217728"},
   {"write_buffer_spooling_file_limit", mutableOnly, "0"}, {"writebuffer_slow_threshold", publicMutable, "1s"}};

void expectRegistered(const Registered& entry) {
   norda::SettingBase* setting = norda::GlobalSettings::lookupSetting(entry.name);
   // Returns from this helper alone, before the null pointer is used, so the caller's loop goes on
   // with the next row.
   ASSERT_NE(setting, nullptr) << entry.name;
   // Tests each bit both ways, so a surplus option fails like a missing one: for 5, bits 1 and 4
   // must be set and bit 2 clear.
   for (uint32_t bit : {1u, 2u, 4u})
      EXPECT_EQ(setting->getOptions().has(bit), (entry.options & bit) != 0) << entry.name << " option " << bit;
   EXPECT_EQ(setting->toString(), entry.defaultText) << entry.name;
}

TEST(ConnectionSettings, AreRegisteredWithTheirOptionsAndDefaults) {
   for (const auto& entry : connectionSettings) expectRegistered(entry);
   for (const auto& entry : writeBufferSettings) expectRegistered(entry);
}

TEST(ConnectionSettings, AreRegisteredInTheirOrderWithTheFeatureFirst) {
   // The registry lists the most recently registered setting first.
   std::vector<std::string> listed;
   for (auto& setting : norda::GlobalSettings::getAllSettings()) listed.push_back(setting.getName());
   std::vector<size_t> positions;
   for (const auto& entry : connectionSettings) {
      auto found = std::find(listed.begin(), listed.end(), entry.name);
      ASSERT_NE(found, listed.end()) << entry.name;
      positions.push_back(static_cast<size_t>(found - listed.begin()));
   }
   // Neighbouring rows must be neighbours in the registry too: if one row is found at index 40,
   // the next must be at 39. A setting registered between two of them fails here.
   for (size_t i = 1; i < positions.size(); ++i)
      EXPECT_EQ(positions[i] + 1, positions[i - 1]) << connectionSettings[i].name;
}

TEST(ConnectionSettings, MultipartQueriesAreOffAndRefusedWithTheirMessage) {
   EXPECT_FALSE(norda::multipartQueries.get());
   try {
      // The call has to throw; the failure on the next line is reached if it returns instead.
      norda::multipartQueries.ensureEnabled(norda::LocalizedString());
      ADD_FAILURE() << "no error";
   } catch (const norda::RuntimeException& error) {
      EXPECT_EQ(norda::toString(error.state), "0A000");
      EXPECT_STREQ(error.message.original(), "Multi-part queries are disabled.");
   }
}

}
