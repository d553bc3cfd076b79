// Tests of the entries of updates against a naive model: entries of tuple id and payload kept as stored, sorted
// by tuple id with the first entry of a repeated id kept, emptied for reuse, and their memory given back to the
// query's memory.
#include "rts/operator/Update.hpp"

#include "rts/database/Database.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/statement/ExecutionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

// The entries as (tuple id, payload bytes), in their order.
std::vector<std::pair<uint64_t, std::string>> entriesOf(const Update& state, const std::map<const uint64_t*, uint64_t>& sizes) {
   std::vector<std::pair<uint64_t, std::string>> entries;
   for (uint64_t* const* entry = state.begin(); entry != state.end(); ++entry) {
      uint64_t tupleId;
      std::memcpy(&tupleId, *entry, sizeof(tupleId));
      const char* payload = reinterpret_cast<const char*>(*entry) + sizeof(uint64_t);
      entries.emplace_back(tupleId, std::string(payload, sizes.at(*entry)));
   }
   return entries;
}

class UpdateTest : public ::testing::Test {
   protected:
   UpdateTest() { Update::init(state, run.resources, run.transaction, &run.transaction.getDatabase(0).getCatalog(), 3); }
   ~UpdateTest() override { Update::destroy(state); }

   void store(uint64_t tupleId, const std::string& payload) {
      uint8_t* target = state.store(tupleId, payload.size());
      std::memcpy(target, payload.data(), payload.size());
      sizes[reinterpret_cast<const uint64_t*>(target - sizeof(uint64_t))] = payload.size();
   }
   uint64_t liveBytes() const { return run.resources.memory.currentUsage() - run.resources.memory.debugGetCurrentFreelistSize(); }

   test::ExecutionEnvironment run;
   // Generated code keeps the state in memory of its own, constructed by init and ended by destroy.
   alignas(Update) unsigned char storage[sizeof(Update)];
   Update& state = *reinterpret_cast<Update*>(storage);
   std::map<const uint64_t*, uint64_t> sizes;
};

TEST_F(UpdateTest, SortedEntriesAreThoseOfTheNaiveModel) {
   std::mt19937_64 random(17);
   for (uint64_t count : {0u, 1u, 7u, 3000u}) {
      SCOPED_TRACE(count);
      state.reset();
      sizes.clear();
      // The model: the first payload stored for each tuple id, by ascending tuple id.
      std::map<uint64_t, std::string> model;
      std::vector<std::pair<uint64_t, std::string>> stored;
      for (uint64_t i = 0; i < count; ++i) {
         // Few distinct ids, so that most repeat, and the top bit among them.
         uint64_t tupleId = random() % 64;
         if (tupleId == 63) tupleId |= uint64_t{1} << 63;
         std::string payload(random() % 40, static_cast<char>('a' + i % 26));
         store(tupleId, payload);
         stored.emplace_back(tupleId, payload);
         model.emplace(tupleId, payload);
      }
      EXPECT_EQ(entriesOf(state, sizes), stored);
      state.sort();
      EXPECT_EQ(entriesOf(state, sizes), (std::vector<std::pair<uint64_t, std::string>>(model.begin(), model.end())));
      EXPECT_EQ(state.size(), model.size());
   }
}

TEST_F(UpdateTest, ResetAndDestroyGiveTheMemoryBack) {
   Update::destroy(state);
   uint64_t before = liveBytes();
   Update::init(state, run.resources, run.transaction, &run.transaction.getDatabase(0).getCatalog(), 3);
   for (uint64_t id = 0; id < 5000; ++id) store(id, std::string(24, 'x'));
   EXPECT_GT(liveBytes(), before);
   state.reset();
   EXPECT_EQ(state.begin(), state.end());
   store(9, "again");
   state.sort();
   sizes.clear();
   sizes[*state.begin()] = 5;
   EXPECT_EQ(entriesOf(state, sizes), (std::vector<std::pair<uint64_t, std::string>>{{9, "again"}}));
   Update::destroy(state);
   EXPECT_EQ(liveBytes(), before);
   Update::init(state, run.resources, run.transaction, &run.transaction.getDatabase(0).getCatalog(), 3);
}

}
}
