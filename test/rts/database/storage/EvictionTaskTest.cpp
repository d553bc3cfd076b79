// Tests of the periodic eviction task: a pass of the cache's policies at every run.
#include "rts/database/storage/EvictionTask.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/Cache.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace norda {
namespace {

struct Blob final : CacheableData {
   uint64_t estimateSize() const override { return 10; }
};

TEST(EvictionTask, EachRunEvictsWhatHasExpiredAndAsksToRunAgainAfterItsPeriod) {
   Cache<1> cache("Cache", std::make_unique<TimeLimitEvictionPolicy>(std::chrono::milliseconds(1)), nullptr, false);
   EvictionTask task(cache, std::chrono::milliseconds(250), "DbCacheEvictionTask");
   EXPECT_STREQ(task.getName(), "DbCacheEvictionTask");

   auto blob = std::make_shared<Blob>();
   ASSERT_TRUE(cache.insert(Cache<1>::Key("a"), blob, false));
   // Read after the insert, so that the entry's own access time is no later.
   FastTimestamp inserted = FastTimestamp::now();
   ASSERT_TRUE(test::waitUntil([&] { return FastTimestamp::now() - inserted > std::chrono::milliseconds(1); }));

   AsyncTask::Result result = task.run();
   EXPECT_EQ(result.nextDelay, std::chrono::milliseconds(250));
   EXPECT_TRUE(result.repeat);
   EXPECT_EQ(cache.getEntryCount(), 0);
   EXPECT_EQ(blob->evictionReason, CacheableData::EvictionReason::EntryExpired);
}

}
}
