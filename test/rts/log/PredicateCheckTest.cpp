// Tests of matching a committed undo log against a predicate set: which inserts, updates and deletes conflict with which equality predicates.
#include "rts/log/UndoLog.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/log/PredicateLog.hpp"
#include "rts/log/RelationCode.hpp"
#include "test/rts/log/VersionedRowsSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>

namespace norda {
namespace {

using test::VersionedRows;

// Each case changes rows and writes the matching undo log by hand, stamps that log with a commit
// time and asks whether a logged change touches a row version that a predicate selects. Changes
// keeps both sides in step: the rows hold the newest values, while the versions lead back to the
// older ones. The log reaches the rows through Tables during the check. All changes must come
// before the check, because check() first marks the log as committed.
constexpr uint64_t writerId = 0x7FFFFFFFFFFFFFFF;
constexpr uint64_t commitTime = 2;

class Tables final : public VersionTarget {
   public:
   const RelationCode* findRelationCode(uint32_t) override { return &VersionedRows::code(); }
   // The first argument is ignored, and an unknown table id creates an empty table instead of
   // failing.
   Partition& getPartition(uint64_t, uint32_t tableId) override { return tables[tableId].asPartition(); }
   std::map<uint32_t, VersionedRows> tables;
};

// Tables 1 and 2 start with committed, unversioned rows 0, 1 and 2 holding 5, 6 and 7; the
// committed log changes them as the case says.
class Changes {
   public:
   Changes() {
      for (uint32_t table : {1u, 2u})
         for (uint64_t row = 0; row < 3; ++row) target.tables[table].row(row) = {static_cast<int32_t>(5 + row), true, nullptr};
   }
   void insert(uint32_t table, uint64_t row, int32_t value) {
      // The insert version below is created without a table argument, so the table has to be
      // announced to the log first.
      log.prepareInsert(table);
      target.tables[table].row(row) = {value, true, log.createInsertVersion(writerId, row)};
   }
   void update(uint32_t table, uint64_t row, int32_t value) {
      // Static storage keeps the column list at one valid address after this call returns, for as
      // long as the log lives.
      static const uint32_t columns[] = {0};
      auto& stored = target.tables[table].row(row);
      VersionRecord* version = log.createUpdateVersion(writerId, row, stored.newest, columns, 1, table, sizeof(int32_t));
      // The old value must be saved before the row is overwritten. For update5To6 the version
      // receives 5 and the row then holds 6, which is how a predicate on either value can match.
      std::memcpy(reinterpret_cast<std::byte*>(version) + 33, &stored.value, sizeof(int32_t));
      stored.value = value;
      stored.newest = version;
   }
   void remove(uint32_t table, uint64_t row) {
      auto& stored = target.tables[table].row(row);
      VersionRecord* version = log.createDeleteVersion(writerId, row, table);
      // Unlike an update, a delete version is created without its predecessor, so it is chained by
      // hand. The row keeps its value, which the check still needs for matching.
      version->next = stored.newest;
      stored.newest = version;
   }
   bool check(const PredicateSet& predicates) {
      log.setCommitTime(commitTime);
      return log.checkPredicates(target, predicates);
   }

   Tables target;
   UndoLog log{0, 1};
};

// An equality predicate on column 0, or the whole table without a value.
PredicateSet predicateOn(uint32_t table, std::optional<uint64_t> value) {
   // The log dies when this function returns, so the set must be built here and stand on its own.
   // Without a value the entry has zero conditions, which selects the whole table.
   PredicateLog log;
   std::byte* at = log.logPredicate(table, value ? 1 : 0);
   if (value) {
      uint32_t column = 0;
      std::memcpy(at, &column, 4);
      // The value follows the 4-byte column number directly and may be unaligned, hence the byte
      // copies.
      std::memcpy(at + 4, &*value, 8);
   }
   return log.buildPredicateSet();
}

// The change runs first, then table and value form the single predicate it is checked against.
struct CheckCase {
   const char* name;
   std::function<void(Changes&)> change;
   uint32_t table;
   std::optional<uint64_t> value;
   bool conflict;
};

class PredicateCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(PredicateCheckTest, ReportsAConflictExactlyWhenAChangedVersionMatches) {
   Changes changes;
   GetParam().change(changes);
   EXPECT_EQ(changes.check(predicateOn(GetParam().table, GetParam().value)), GetParam().conflict);
}

auto insert8 = [](Changes& c) { c.insert(1, 3, 8); };
auto update5To6 = [](Changes& c) { c.update(1, 0, 6); };
auto delete6 = [](Changes& c) { c.remove(1, 1); };
auto insertIntoBoth = [](Changes& c) {
   c.insert(1, 3, 8);
   c.insert(2, 3, 9);
};
// The log switches from table 1 to table 2 and back, so the check has to change tables midway.
// Table 1 ends with 8 and 11 inserted and 7 updated to 10, while table 2 loses its 5.
auto mixed = [](Changes& c) {
   c.insert(1, 3, 8);
   c.remove(2, 0);
   c.update(1, 2, 10);
   c.insert(1, 4, 11);
};

// The negative cases use values that do exist somewhere. Table 1 holds 7 in row 2, but update5To6
// leaves that row alone, so there is no conflict. With insertIntoBoth, 9 goes into table 2 only,
// and a check that stayed with table 1 would report it wrongly.
INSTANTIATE_TEST_SUITE_P(Cases, PredicateCheckTest,
   testing::Values(CheckCase{"InsertedRowMatches", insert8, 1, 8, true},
      CheckCase{"InsertedRowDoesNotMatch", insert8, 1, 5, false},
      CheckCase{"InsertIntoAnotherTable", insert8, 2, 8, false},
      CheckCase{"InsertAgainstWholeTable", insert8, 1, std::nullopt, true},
      CheckCase{"UpdateMatchesThroughItsOldVersion", update5To6, 1, 5, true},
      CheckCase{"UpdateMatchesThroughItsNewVersion", update5To6, 1, 6, true},
      CheckCase{"UpdateMatchesNeither", update5To6, 1, 7, false},
      CheckCase{"DeleteMatchesThroughTheVersionBefore", delete6, 1, 6, true},
      CheckCase{"DeleteDoesNotMatch", delete6, 1, 7, false},
      CheckCase{"DeleteAgainstWholeTable", delete6, 1, std::nullopt, true},
      CheckCase{"FirstGroupIsTestedAgainstItsOwnTable", insertIntoBoth, 1, 8, true},
      CheckCase{"LaterGroupOfAnotherTableIsNotTestedAgainstTheFirst", insertIntoBoth, 1, 9, false},
      CheckCase{"InterleavedGroupsUpdate", mixed, 1, 10, true},
      CheckCase{"InterleavedGroupsLaterInsert", mixed, 1, 11, true},
      CheckCase{"InterleavedGroupsDelete", mixed, 2, 5, true},
      CheckCase{"InterleavedGroupsNoMatch", mixed, 2, 6, false}),
   [](const auto& info) { return info.param.name; });

TEST(PredicateCheckBlockTest, ABulkInsertFailsEveryCheckWith40001) {
   Changes changes;
   changes.log.createBlockVersion(writerId, 2, 0);
   try {
      changes.check(predicateOn(1, 5));
      FAIL() << "expected 40001";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "40001");
      EXPECT_STREQ(error.message.original(), "Predicate check not implemented yet for bulk inserts.");
   }
}

TEST(PredicateCheckBlockTest, DetachedRecordsAreNotRead) {
   Changes changes;
   changes.insert(1, 3, 8);
   // The log is checked directly here, without the helper that would otherwise set the commit
   // time.
   changes.log.setCommitTime(commitTime);
   // The partition unlinked the version on its own.
   changes.target.tables[1].rows[3].newest->detach();
   // The same insert and predicate conflict in InsertedRowMatches, so the detached version alone
   // turns the answer to false.
   EXPECT_FALSE(changes.log.checkPredicates(changes.target, predicateOn(1, 8)));
}

}
}
