// Tests of compilation options: plan-cache lookups with and without a caching cache, cloning with
// its consumer, and the statement and client-stream flags as the compiler enforces them.
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/PlanCache.hpp"
#include "rts/statement/Statement.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// Counts its clones; one marked failing throws instead of cloning.
class CountingConsumer final : public Consumer {
   public:
   // The counter is held by reference and shared with the clones made from this consumer, so it
   // must outlive them; the tests declare it before the options that own the consumer.
   explicit CountingConsumer(int& clones, bool failing = false) : clones(clones), failing(failing) {}
   // The failing check comes before the count, so a refused clone leaves the counter as it was. A
   // successful clone gets the same counter and the default failing = false.
   std::unique_ptr<Consumer> clone(TransactionBase&) const override {
      if (failing) throw RuntimeException(makeSqlstate("53200"), LocalizedString("test", "no memory"));
      ++clones;
      return std::make_unique<CountingConsumer>(clones);
   }
   std::unique_ptr<Statement> createConstantResult(StatementKind, const std::vector<std::string>&, const std::vector<SqlValue>&,
      StringAllocator*) const override {
      return nullptr;
   }
   // The options never compile code.
   std::unique_ptr<codegen::ExecutionTarget> createExecutionTarget(const std::vector<Type>&) override {
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("test", "no code"));
   }

   private:
   int& clones;
   bool failing;
};

// One transaction, made on the first call and kept for the whole run, fills the parameter that
// clone() demands. CountingConsumer ignores it, so tests can share it without affecting each
// other.
TransactionBase& unusedTransaction() {
   static TransactionBase transaction(nullptr);
   return transaction;
}

TEST(CompilationOptions, WithoutACacheThereIsNoLookup) {
   // A null cache leaves planCacheLookup empty. The status and hit count getters must still answer
   // then, with Disabled and 0, instead of reading a lookup that is not there.
   CompilationOptions options(nullptr, CompilationOptions::AllowStdin | CompilationOptions::AllowStdout);
   EXPECT_FALSE(options.planCacheLookup);
   EXPECT_EQ(options.flags, 3);
   EXPECT_EQ(options.consumer, nullptr);
   EXPECT_EQ(options.getPlanCacheStatus(), PlanCacheStatus::Disabled);
   EXPECT_EQ(options.getPlanCacheHitCount(), 0u);
   EXPECT_STREQ(getPlanCacheStatusName(options.getPlanCacheStatus()), "disabled");
}

TEST(CompilationOptions, ACacheBuiltWithoutEntriesDisablesItsLookups) {
   // Both caches are given this tracker's address. It is declared first so that it is destroyed
   // after them.
   LimitingTracker tracker{"test_plan_cache", 0, nullptr};
   std::unique_ptr<PlanCache> disabled;
   {
      // The size of 0 has to be in force while the cache is constructed. The inner scope ends
      // before the second cache is built, which therefore takes the usual size and stays enabled.
      test::ScopedSetting<unsigned long long> size(planCacheSize, 0ull);
      disabled = std::make_unique<PlanCache>(&tracker, createPlanCacheEvictionPolicy());
   }
   PlanCache enabled(&tracker, createPlanCacheEvictionPolicy());
   CompilationOptions off(disabled.get(), 3);
   // Unlike with a null cache, the lookup object exists here and points at the cache; only its
   // status says Disabled.
   ASSERT_TRUE(off.planCacheLookup);
   EXPECT_EQ(off.planCacheLookup->cache, disabled.get());
   EXPECT_EQ(off.getPlanCacheStatus(), PlanCacheStatus::Disabled);
   CompilationOptions on(&enabled, 3);
   ASSERT_TRUE(on.planCacheLookup);
   EXPECT_EQ(on.getPlanCacheStatus(), PlanCacheStatus::NotRunYet);
   EXPECT_TRUE(on.planCacheLookup->catalogs.empty());
   EXPECT_EQ(on.planCacheLookup->keyHash, 0u);
   EXPECT_EQ(on.planCacheLookup->keyText, "");
   // The second argument turns the lookup off by itself: the cache is the enabled one, yet the
   // status is Disabled and not NotRunYet.
   EXPECT_EQ(PlanCacheLookup(enabled, true).status, PlanCacheStatus::Disabled);
}

TEST(CompilationOptions, StatusNames) {
   const std::pair<PlanCacheStatus, const char*> names[] = {{PlanCacheStatus::Disabled, "disabled"},
      {PlanCacheStatus::NotRunYet, "not run yet"}, {PlanCacheStatus::Hit, "cache hit"},
      {PlanCacheStatus::Miss, "cache miss"}, {PlanCacheStatus::HitInvalid, "cache hit invalid"}};
   for (auto [status, name] : names) EXPECT_STREQ(getPlanCacheStatusName(status), name);
}

TEST(CompilationOptions, ACloneCopiesFlagsAndLookupAndClonesTheConsumer) {
   LimitingTracker tracker{"test_plan_cache", 0, nullptr};
   PlanCache cache(&tracker, createPlanCacheEvictionPolicy());
   int clones = 0;
   CompilationOptions options(&cache, CompilationOptions::AllowStdout);
   options.consumer = std::make_unique<CountingConsumer>(clones);
   // Each value differs from what a fresh lookup holds (NotRunYet, no catalogs, empty text, hash
   // 0), so a field that clone() forgot to copy would fail its check below.
   options.planCacheLookup->status = PlanCacheStatus::Hit;
   options.planCacheLookup->hitCount = 7;
   options.planCacheLookup->catalogs = {2, 5};
   options.planCacheLookup->keyText = "key";
   options.planCacheLookup->keyHash = 99;
   std::unique_ptr<CompilationOptions> copy = options.clone(unusedTransaction());
   EXPECT_EQ(clones, 1);
   EXPECT_EQ(copy->flags, CompilationOptions::AllowStdout);
   ASSERT_NE(copy->consumer, nullptr);
   // The options own their consumer through a unique_ptr, so the copy needs an object of its own;
   // the flags and the lookup are copied by value, with the cache pointer shared.
   EXPECT_NE(copy->consumer.get(), options.consumer.get());
   ASSERT_TRUE(copy->planCacheLookup);
   EXPECT_EQ(copy->planCacheLookup->cache, &cache);
   EXPECT_EQ(copy->getPlanCacheStatus(), PlanCacheStatus::Hit);
   EXPECT_EQ(copy->getPlanCacheHitCount(), 7u);
   EXPECT_EQ(copy->planCacheLookup->catalogs, (std::vector<uint64_t>{2, 5}));
   EXPECT_EQ(copy->planCacheLookup->keyText, "key");
   EXPECT_EQ(copy->planCacheLookup->keyHash, 99u);
   // The copy is independent.
   copy->planCacheLookup->status = PlanCacheStatus::Miss;
   EXPECT_EQ(options.getPlanCacheStatus(), PlanCacheStatus::Hit);
}

TEST(CompilationOptions, AFailingCloneLeavesTheOptionsUnchanged) {
   int clones = 0;
   CompilationOptions options(nullptr, 3);
   options.consumer = std::make_unique<CountingConsumer>(clones, true);
   // The raw pointer is remembered to show that the same consumer object is still owned after the
   // throw, neither moved out nor replaced.
   Consumer* consumer = options.consumer.get();
   EXPECT_THROW(options.clone(unusedTransaction()), RuntimeException);
   EXPECT_EQ(options.consumer.get(), consumer);
   EXPECT_EQ(options.flags, 3);
}

struct FlagCase {
   const char* text;
   // Bits that combine: 3 allows both client streams, and 11 is 8 + 3, where the 8 restricts
   // compilation to statements that end a failed transaction.
   uint8_t flags;
   // "" when the text compiles, "none" when it gives no statement, else state and message.
   const char* outcome;
};

// GoogleTest calls this to describe a failing parameter. Without the cast the uint8_t would be
// written as a character, so flags 3 would show as a control character.
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.text << " with flags " << int(c.flags); }

class CompilerFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(CompilerFlags, AreEnforcedBeforeTheStatementIsCompiled) {
   std::string outcome;
   try {
      // The arena holds the parse result handed to the compiler, so it is declared first and
      // outlives it.
      sqlparser::ParserArena arena;
      Compiler::parse(GetParam().text, arena);
      // There is no transaction, hence no session. A statement that gets past the flags and needs
      // a table therefore stops at name resolution with 3F000, which proves the flags let it
      // through.
      Compiler compiler(nullptr, arena.getParseResult());
      CompilationOptions options(nullptr, GetParam().flags);
      // A null statement is a result of its own and not an error, so it is kept apart as "none"
      // from a successful compile.
      outcome = compiler.compile(options) ? "" : "none";
   } catch (const RuntimeException& error) {
      outcome = toString(error.state) + " " + error.message.original();
   }
   EXPECT_EQ(outcome, GetParam().outcome);
}

// COPY t FROM STDIN shows the order of the checks: flags 0 refuse the stream, flags 3 pass it on
// to name resolution, and flags 8 give no statement at all, without the STDIN refusal although
// that bit is missing.
INSTANTIATE_TEST_SUITE_P(CompilationOptions, CompilerFlags,
   testing::Values(FlagCase{"COPY t FROM STDIN", 0, "42601 accessing STDIN not allowed"},
      FlagCase{"COPY t FROM STDIN", CompilationOptions::AllowStdout, "42601 accessing STDIN not allowed"},
      FlagCase{"COPY t TO STDOUT", 0, "42601 accessing STDOUT not allowed"},
      FlagCase{"COPY (SELECT 1) TO STDOUT", CompilationOptions::AllowStdin, "42601 accessing STDOUT not allowed"},
      // CREATE DATABASE reads a source from the client's input and sends a made database to its output; quoted,
      // the words name databases.
      FlagCase{"CREATE DATABASE d FROM STDIN", CompilationOptions::AllowStdout, "42601 accessing STDIN not allowed"},
      FlagCase{"CREATE DATABASE STDOUT FROM s", CompilationOptions::AllowStdin, "42601 accessing STDOUT not allowed"},
      FlagCase{"CREATE DATABASE stdout FROM stdin", 3, ""},
      FlagCase{"CREATE DATABASE \"stdout\" FROM \"stdin\"", 0, ""},
      // Past the flags, analysis looks for the table, which needs a session.
      FlagCase{"COPY t FROM STDIN", 3, "3F000 no session to resolve names in"},
      FlagCase{"COPY t TO '/tmp/file'", 0, "0A000 The COPY TO statement is disabled."},
      // A failed transaction takes only what ends it; anything else gives no statement and none of its own
      // errors (SAVEPOINT's feature is off, two-phase commit is refused), so that the block's refusal answers it.
      FlagCase{"COMMIT", 11, ""}, FlagCase{"END", 11, ""}, FlagCase{"ROLLBACK", 11, ""}, FlagCase{"ABORT", 11, ""},
      FlagCase{"ROLLBACK TO SAVEPOINT s", 11, ""}, FlagCase{"BEGIN", 11, "none"}, FlagCase{"SAVEPOINT s", 11, "none"},
      FlagCase{"RELEASE SAVEPOINT s", 11, "none"}, FlagCase{"PREPARE TRANSACTION 'x'", 11, "none"},
      FlagCase{"SET TRANSACTION READ ONLY", 11, "none"}, FlagCase{"SELECT 1", 11, "none"}, FlagCase{"SET DateStyle = 'ISO'", 11, "none"},
      FlagCase{"COPY t FROM STDIN", 8, "none"}));

}
}
