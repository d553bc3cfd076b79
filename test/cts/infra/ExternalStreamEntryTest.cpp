// Tests of external-stream entries: what construction sets, the copies of options and columns,
// the statistics record replaced whole, and visibility through the entry bases.
#include "cts/infra/ExternalStream.hpp"

#include "cts/infra/LockedSchemaEntries.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace norda {
namespace {

// Supplies the scheduler that the constructor of a stream takes. The tests build their streams
// directly as locals, without a catalog, so the streams are gone before the scheduler is.
class ExternalStreamEntryTest : public testing::Test {
   protected:
   void SetUp() override { scheduler = Scheduler::create(2, 1, multiplexer); }

   // Declared before the scheduler, and therefore destroyed after it, because the scheduler is
   // created with this multiplexer.
   Multiplexer multiplexer;
   std::unique_ptr<Scheduler> scheduler;
};

TEST_F(ExternalStreamEntryTest, ANewStreamIsDroppedEmptyAndKeepsItsModes) {
   const std::vector<Column> columns{{"id", Type(TypeTag::Integer, false)}, {"note", Type(TypeTag::Varchar, true)}};
   // The two flags are neighbouring bool arguments of the constructor. Going through all four
   // combinations would reveal a swap, which equal values alone would hide.
   for (bool bounded : {false, true})
      for (bool buffered : {false, true}) {
         ExternalStream stream(6, 10004, 1, "ticks", 2, ExternalFormatOptions{}, columns, bounded, buffered, *scheduler);
         EXPECT_EQ(stream.id, 6u);
         EXPECT_EQ(stream.oid, 10004u);
         EXPECT_EQ(stream.owner, 1u);
         EXPECT_EQ(stream.name, "ticks");
         EXPECT_EQ(stream.parent, 2u);
         // A new stream counts as dropped, with version 0, until it is published; the visibility
         // test below depends on this state.
         EXPECT_TRUE(stream.dropped.load());
         EXPECT_EQ(stream.version.load(), 0u);
         EXPECT_EQ(stream.bounded, bounded);
         EXPECT_EQ(stream.buffered, buffered);
         EXPECT_TRUE(stream.files.empty());
         EXPECT_EQ(stream.totalFileSize, 0u);
         EXPECT_FALSE(stream.claimed);
         EXPECT_FALSE(stream.closed);
         // A statistics record exists from the start, so it can be read before one is set. It is
         // marked as not valid, yet it already reports a cardinality of 10000.
         ASSERT_NE(stream.statistics, nullptr);
         ExternalTableStatistics statistics = stream.getStatistics();
         EXPECT_FALSE(statistics.valid);
         EXPECT_EQ(statistics.timestamp, 0);
         EXPECT_EQ(statistics.cardinality, 10000u);
         EXPECT_TRUE(statistics.columns.empty());
         EXPECT_EQ(stream.columns, columns);
      }
}

TEST_F(ExternalStreamEntryTest, CopiesTheOptionsWithTheirActiveAlternativeAndTheColumnsInOrder) {
   ExternalFormatOptions options;
   options.format = ExternalFormat::Sequence;
   options.formatOptions = HiveOptions{true};
   // The names are deliberately out of alphabetical order, so a stream that sorted its columns
   // would fail the checks on positions 0 and 1.
   std::vector<Column> columns{{"b", Type(TypeTag::Bool, true)}, {"a", Type(TypeTag::BigInt, false)}};
   ExternalStream stream(0, 10005, 1, "events", 2, options, columns, true, false, *scheduler);
   // The stream keeps copies: changing the arguments afterwards changes nothing.
   options.formatOptions = CSVOptions{};
   columns.clear();
   EXPECT_EQ(stream.options.format, ExternalFormat::Sequence);
   // std::get throws when another alternative is active, so the kind is asserted before the value
   // is read.
   ASSERT_TRUE(std::holds_alternative<HiveOptions>(stream.options.formatOptions));
   EXPECT_EQ(std::get<HiveOptions>(stream.options.formatOptions), (HiveOptions{true}));
   ASSERT_EQ(stream.columns.size(), 2u);
   EXPECT_EQ(stream.columns[0].name, "b");
   EXPECT_EQ(stream.columns[1].name, "a");
   EXPECT_EQ(stream.columns[1].type.getTag(), TypeTag::BigInt);
   EXPECT_FALSE(stream.columns[1].type.isNullable());
}

TEST_F(ExternalStreamEntryTest, AStreamWithoutColumnsHasNone) {
   // An empty column list is accepted by the constructor and stays empty.
   ExternalStream stream(1, 10006, 1, "empty", 2, ExternalFormatOptions{}, {}, false, false, *scheduler);
   EXPECT_TRUE(stream.columns.empty());
}

TEST_F(ExternalStreamEntryTest, NewStatisticsReplaceTheWholeRecord) {
   ExternalStream stream(1, 10006, 1, "counted", 2, ExternalFormatOptions{}, {}, false, true, *scheduler);
   auto first = std::make_unique<ExternalTableStatistics>();
   first->valid = true;
   first->cardinality = 3;
   // The first record has more columns than the second. If setStatistics merged the two or
   // overwrote column by column, an entry of this one would survive and the size below would be 2
   // instead of 1.
   first->columns = {{false, 2}, {false, 1}};
   // The stream takes over ownership of the record; first is null afterwards.
   stream.setStatistics(std::move(first));
   auto second = std::make_unique<ExternalTableStatistics>();
   second->valid = true;
   second->cardinality = 5;
   second->columns = {{false, 4}};
   stream.setStatistics(std::move(second));
   ExternalTableStatistics statistics = stream.getStatistics();
   EXPECT_TRUE(statistics.valid);
   EXPECT_EQ(statistics.cardinality, 5u);
   ASSERT_EQ(statistics.columns.size(), 1u);
   EXPECT_EQ(statistics.columns[0].distinctValues, 4u);
}

TEST_F(ExternalStreamEntryTest, IsVisibleOnlyOncePublished) {
   ExternalStream stream(2, 10007, 1, "late", 2, ExternalFormatOptions{}, {}, false, true, *scheduler);
   try {
      // The constructor itself has to throw, since the stream has not been published. Reaching the
      // next line means that it did not, which is recorded as a failure.
      LockedSchemaEntry<LatchableDroppableSchemaEntry> latched(stream, LatchMode::Exclusive, 10);
      ADD_FAILURE() << "latched an unpublished stream";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "40001");
   }
   // Publishing at version 10 makes the stream visible from 10 on, while a reader at 9 still does
   // not see it.
   stream.publish(10);
   EXPECT_TRUE(stream.isVisible(10));
   EXPECT_FALSE(stream.isVisible(9));
   LockedSchemaEntry<LatchableDroppableSchemaEntry> latched(stream, LatchMode::Shared, 10);
   EXPECT_TRUE(latched.isHeld());
}

TEST_F(ExternalStreamEntryTest, OwnsItsFilesAndGoesWithThemThroughABase) {
   // The stream is held through a pointer to its base class, so that the reset below destroys it
   // the way an owner who knows only the base would.
   std::unique_ptr<SchemaEntry> owned =
      std::make_unique<ExternalStream>(3, 10008, 1, "owned", 2, ExternalFormatOptions{}, std::vector<Column>{}, false,
         false, *scheduler);
   auto& stream = static_cast<ExternalStream&>(*owned);
   stream.files.push_back(std::make_unique<File>());
   stream.files.push_back(std::make_unique<File>());
   // There is nothing to compare afterwards: the test passes if destroying the stream with its two
   // unopened files through the base does not crash. A leak would show only under a memory
   // checker.
   owned.reset();
}

}
}
