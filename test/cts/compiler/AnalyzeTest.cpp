// Tests of ANALYZE and of the statistics query of external streams: the refusals of compiling
// ANALYZE, tables' samples drawn anew, streams' statistics over pushed binary COPY files of both
// signatures (row counts, distinct counts without NULLs, runs that do not accumulate, a stream
// without columns) installed by ANALYZE, and the refusals of building a stream's query.
#include "test/cts/compiler/TableCodeTestSupport.hpp"

#include "cts/compiler/AnalyzeStatement.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/StreamAnalyzer.hpp"
#include "cts/infra/ExternalStream.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/File.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::failureOf;
using Value = std::optional<std::string>;

// The length is given because the text holds zero bytes, at which a plain conversion from the
// literal would stop.
const std::string engineHeader("NRDCPY\0\0\0\0\0\0\0\0\0\0\0\0\0", 19);
// The 11-byte signature, which itself ends in a zero byte, is followed by two 4-byte zeros: the
// flags and the length of the header extension.
const std::string postgresHeader("PGCOPY\n\xFF\r\n\0\0\0\0\0\0\0\0\0", 19);
// A field count of -1 in 16 bits ends the data where the next row would begin.
const std::string postgresTrailer("\xFF\xFF", 2);

// The lowest byte comes first: 258 in two bytes gives 02 01. Bits beyond the given number of bytes
// are dropped.
std::string littleEndian(uint64_t value, int bytes) {
   std::string result;
   for (int i = 0; i < bytes; ++i) result.push_back(static_cast<char>(value >> (8 * i)));
   return result;
}

// The highest of the requested bytes comes first: 258 in two bytes gives 01 02.
std::string bigEndian(uint64_t value, int bytes) {
   std::string result;
   for (int i = bytes - 1; i >= 0; --i) result.push_back(static_cast<char>(value >> (8 * i)));
   return result;
}

// Rows of a nullable integer and a nullable text, in the engine's format or PostgreSQL's.
std::string binaryRows(const std::vector<std::pair<std::optional<int32_t>, Value>>& rows, bool nordabinary) {
   std::string bytes = nordabinary ? engineHeader : postgresHeader;
   for (const auto& [number, text] : rows) {
      if (nordabinary) {
         // A leading byte tells whether a value follows: 0 and the value, or a lone 1 for NULL.
         // The row {1, "x"} takes 5 + 6 = 11 bytes.
         bytes += number ? '\0' + littleEndian(static_cast<uint32_t>(*number), 4) : std::string("\x01", 1);
         bytes += text ? '\0' + littleEndian(text->size(), 4) + *text : std::string("\x01", 1);
      } else {
         // Here each row begins with its field count, and a field begins with its length, where -1
         // stands for NULL. The same row {1, "x"} takes 2 + 8 + 5 = 15 bytes.
         bytes += bigEndian(2, 2);
         bytes += number ? bigEndian(4, 4) + bigEndian(static_cast<uint32_t>(*number), 4) : bigEndian(0xFFFFFFFF, 4);
         bytes += text ? bigEndian(text->size(), 4) + *text : bigEndian(0xFFFFFFFF, 4);
      }
   }
   // Only PostgreSQL's format has an end mark; the engine's data simply stops after the last row.
   if (!nordabinary) bytes += postgresTrailer;
   return bytes;
}

// A record-columnar file of one record group holding the columns' values as text.
std::string recordColumnarFile(const std::vector<std::vector<std::string>>& columns) {
   auto variableLength = [](int32_t value) {
      // Every length and count here is below 128: one byte.
      return std::string(1, static_cast<char>(value));
   };
   // The marker's content is arbitrary as long as it has 16 bytes.
   const std::string sync(16, 's');
   std::string columnCount = std::to_string(columns.size());
   // The header holds the version and a zero byte for no compression, then one metadata entry. Its
   // key, of 28 characters, announces the number of columns as text.
   std::string file = std::string("RCF\x01\0", 5) + bigEndian(1, 4) + variableLength(28) + "hive.io.rcfile.column.number" +
      variableLength(static_cast<int32_t>(columnCount.size())) + columnCount + sync;
   // The row count comes from the first column, so the caller must pass at least one column and
   // give each the same number of values.
   std::string key = variableLength(static_cast<int32_t>(columns.at(0).size()));
   std::string values;
   for (const std::vector<std::string>& column : columns) {
      std::string lengths, joined;
      for (const std::string& value : column) {
         lengths += variableLength(static_cast<int32_t>(value.size()));
         joined += value;
      }
      // The size of the column's data is written twice, as stored and as uncompressed, which are
      // equal here. Then come the size of the length list and the list itself: {"x", "y", "x"}
      // gives 3, 3, 3 and 1, 1, 1.
      key += variableLength(static_cast<int32_t>(joined.size())) + variableLength(static_cast<int32_t>(joined.size())) +
         variableLength(static_cast<int32_t>(lengths.size())) + lengths;
      values += joined;
   }
   // The record starts with its total length and then the key's length twice, again because
   // nothing is compressed. The keys of the columns precede the values of the columns.
   return file + bigEndian(key.size() + values.size(), 4) + bigEndian(key.size(), 4) + bigEndian(key.size(), 4) + key + values;
}

class AnalyzeTest : public test::TableCodeTest {
   protected:
   // Parses and compiles within the fixture's current transaction. The parse tree lives in the
   // local arena and is gone on return, while the statement lives on with the caller.
   std::unique_ptr<Statement> compile(const std::string& text) {
      Thread::markStackBase();
      sqlparser::ParserArena arena;
      Compiler::parse(text, arena);
      Compiler compiler(&*transaction, arena.getParseResult());
      CompilationOptions options(nullptr, 0);
      return compiler.compile(options);
   }
   // Compiles and runs the statement as the server does, under its latches.
   void run(const std::string& text) { compile(text)->acquireLatches(*transaction, input); }

   SchemaObjectId addStream(const std::string& name, ExternalFormatOptions options, std::vector<Column> columns,
      bool buffered = true) {
      // Creating a stream is a catalog change and has to happen between beginDdl and endDdl.
      transaction->beginDdl();
      struct End {
         Transaction& transaction;
         // The destructor ends the change after the return value is made, and also when adding the
         // stream throws, so that a failure does not leave the transaction in its DDL state.
         ~End() { transaction.endDdl(); }
      } end{*transaction};
      return catalog().addExternalStream(*transaction, Schema::userNamespaceId, name, options, 1, columns, false, false,
         buffered);
   }
   static ExternalFormatOptions binaryFormat(ExternalFormat format) {
      ExternalFormatOptions options;
      options.format = format;
      // The options must match the format; both binary formats take the same kind.
      options.formatOptions = BinaryOptions{};
      return options;
   }
   static ExternalFormatOptions nordaBinary() { return binaryFormat(ExternalFormat::NordaBinary); }
   static std::vector<Column> numberAndText() { return {{"n", Type(TypeTag::Integer, true)}, {"t", Type(TypeTag::Varchar, true)}}; }
   ExternalStream& stream(SchemaObjectId id) { return catalog().getExternalStreams()[id]; }
   StreamAnalyzer::StreamId streamId(SchemaObjectId id) { return {&catalog(), id}; }
   // Writes the bytes into a new file of the test's folder and pushes it into the stream.
   void push(SchemaObjectId id, const std::string& bytes) {
      // The counter belongs to the fixture, so files pushed into different streams of one test get
      // different names as well.
      boost::filesystem::path path = root / ("pushed-" + std::to_string(pushed++));
      {
         // The inner scope ends the writer before the file is opened again for reading.
         File out;
         out.create(path, true, AccessMode::ReadWrite);
         out.write(bytes.data(), bytes.size());
      }
      File in;
      in.open(path, false);
      // The open file is moved into the stream, so this function no longer owns it afterwards.
      stream(id).pushFile(std::move(in));
   }
   // The distinct counts of the record, in column order.
   static std::vector<uint64_t> distinctCounts(const ExternalTableStatistics& statistics) {
      std::vector<uint64_t> counts;
      for (const auto& column : statistics.columns) {
         // Checked here, so each test that asks for the counts also asserts that no column is
         // claimed to be unique.
         EXPECT_FALSE(column.unique);
         counts.push_back(column.distinctValues);
      }
      return counts;
   }

   int pushed = 0;
};

TEST_F(AnalyzeTest, CompilingRefusesWhatCannotBeAnalysed) {
   onVM([&] {
      create(1);
      createTable("t");
      // The last argument makes this one unbuffered, which alone sets it apart from the next
      // stream and causes its refusal.
      addStream("once", nordaBinary(), {{"x", Type(TypeTag::Integer, true)}}, false);
      addStream("ticks", nordaBinary(), {{"x", Type(TypeTag::Integer, true)}});
      // The view is added directly through the catalog, so this test brackets the change itself as
      // addStream does for streams.
      transaction->beginDdl();
      Dependencies none;
      catalog().addView(*transaction, Schema::userNamespaceId, "shown", "SELECT 1", 1, {}, noSchemaObjectId, none);
      transaction->endDdl();
      commit();
      struct Case {
         const char* text;
         const char* state;
         const char* message;
      };
      const Case cases[] = {
         {"ANALYZE VERBOSE", "0A000", "analyze verbose not implemented yet"},
         {"ANALYZE VERBOSE t", "0A000", "analyze verbose not implemented yet"},
         {"ANALYZE nosuch", "42601", "schema reference \"nosuch\" does not exist"},
         {"ANALYZE nosuch.t", "42601", "schema reference \"nosuch\".\"t\" does not exist"},
         {"ANALYZE t (k, nosuch)", "42601", "column nosuch of table \"t\" does not exist"},
         {"ANALYZE ticks (y)", "42601", "column y of table \"ticks\" does not exist"},
         {"ANALYZE once", "42601", "cannot analyze \"once\" because it is not a buffered stream"},
         {"ANALYZE shown", "42601", "cannot analyze \"shown\""},
      };
      for (const Case& c : cases) {
         SCOPED_TRACE(c.text);
         // Only compiling is wrapped, so the refusals are shown to come before anything runs.
         // State and message are compared whole.
         test::Failure failure = failureOf([&] { compile(c.text); });
         EXPECT_EQ(failure.state, c.state);
         EXPECT_EQ(failure.message, c.message);
      }
   });
}

TEST_F(AnalyzeTest, AnalyzeOfEverythingNeedsADefaultDatabase) {
   onVM([&] {
      create(1);
      // A second session on the same globals gets a user but no database, as the statement without
      // a name needs one to know whose tables to collect.
      Session bare(globals, SessionId{8});
      bare.setAuthenticatedUser({"alice", 0, true});
      Transaction alone(bare);
      sqlparser::ParserArena arena;
      Compiler::parse("ANALYZE", arena);
      Compiler compiler(&alone, arena.getParseResult());
      CompilationOptions options(nullptr, 0);
      // Parsing has already succeeded outside the wrapper, so the failure belongs to the compiler.
      test::Failure failure = failureOf([&] { compiler.compile(options); });
      EXPECT_EQ(failure.state, "42601");
      EXPECT_EQ(failure.message, "No default database attached to current session");
      // Ended explicitly while its session still exists.
      alone.rollback();
   });
}

TEST_F(AnalyzeTest, NamesSelectTheTableOrStreamAndColumnListsAreOnlyChecked) {
   onVM([&] {
      create(1);
      createTable("t");
      createTable("u");
      SchemaObjectId ticks = addStream("ticks", nordaBinary(), numberAndText());
      commit();
      std::unique_ptr<Statement> all = compile("ANALYZE");
      // A cast to a reference throws when the statement is of another kind, which fails the test
      // at once. The reference points into the statement owned above.
      auto& everything = dynamic_cast<AnalyzeStatement&>(*all);
      EXPECT_EQ(everything.getKindCode(), StatementKind::Analyze);
      // The comparison includes the order, here the order in which the tables were created.
      EXPECT_EQ(everything.getTables(), (std::vector<AnalyzeStatement::TableId>{{&catalog(), tableId("t")}, {&catalog(), tableId("u")}}));
      // The stream exists by now, yet a statement without a name covers tables only; a stream has
      // to be named.
      EXPECT_TRUE(everything.getStreamAnalyzers().empty());
      std::unique_ptr<Statement> one = compile("ANALYZE t (v)");
      // The column list leaves no trace: the statement holds the whole table.
      EXPECT_EQ(dynamic_cast<AnalyzeStatement&>(*one).getTables(), (std::vector<AnalyzeStatement::TableId>{{&catalog(), tableId("t")}}));
      std::unique_ptr<Statement> streamed = compile("ANALYZE ticks (n)");
      auto& analyzed = dynamic_cast<AnalyzeStatement&>(*streamed);
      EXPECT_TRUE(analyzed.getTables().empty());
      // Asserted, because the next line takes the first element and must not do so on an empty
      // list.
      ASSERT_EQ(analyzed.getStreamAnalyzers().size(), 1u);
      EXPECT_EQ(analyzed.getStreamAnalyzers()[0]->getStream(), streamId(ticks));
   });
}

TEST_F(AnalyzeTest, AnalyzeOfATableDrawsItsSampleAnew) {
   onVM([&] {
      create(1);
      createTable("t");
      commit();
      // Twelve keys from 0 to 11 with NULL values, committed before the statement runs; the
      // estimate below must match their number.
      for (int64_t key = 0; key < 12; ++key) insert("t", key, std::nullopt);
      commit();
      // Capturing starts after the inserts, so their log entries stay out of the search for the
      // sample's entry.
      test::LogCapture capture;
      run("ANALYZE t");
      EXPECT_NE(capture.only("sample-compute"), nullptr);
      ASSERT_NE(table("t").getSample(), nullptr);
      EXPECT_EQ(table("t").getSample()->estimatedTableSize, 12u);
   });
}

TEST_F(AnalyzeTest, TwoPushedFilesAreCountedWithoutNullsAndRunsDoNotAccumulate) {
   onVM([&] {
      create(1);
      // Both signatures get the same rows and must lead to the same figures, which separates the
      // reading of a format from the counting.
      for (bool nordabinary : {true, false}) {
         SCOPED_TRACE(nordabinary);
         SchemaObjectId id = addStream(nordabinary ? "own" : "postgres", binaryFormat(nordabinary ? ExternalFormat::NordaBinary : ExternalFormat::Binary),
            numberAndText());
         commit();
         push(id, binaryRows({{1, "x"}, {2, std::nullopt}, {std::nullopt, "y"}}, nordabinary));
         // Together the files hold six rows, and the row of two NULLs counts among them. The
         // numbers 1, 2, 1, 3 and the texts x, y, x, z have three distinct values each.
         push(id, binaryRows({{1, "x"}, {3, "z"}, {std::nullopt, std::nullopt}}, nordabinary));
         stream(id).close();
         StreamAnalyzer analyzer(*transaction, {&catalog(), id});
         // The query reads a stream and no table, so there is nothing to latch in either set.
         EXPECT_TRUE(analyzer.getStatement().getLatchSets().reads.empty());
         EXPECT_TRUE(analyzer.getStatement().getLatchSets().writes.empty());
         std::unique_ptr<ExternalTableStatistics> first = analyzer.run(*transaction, input);
         // The same analyzer runs again over the same files. Counters kept from the first run
         // would give 12 rows instead of 6.
         std::unique_ptr<ExternalTableStatistics> second = analyzer.run(*transaction, input);
         for (const auto* statistics : {first.get(), second.get()}) {
            ASSERT_NE(statistics, nullptr);
            EXPECT_TRUE(statistics->valid);
            // The analyzer leaves the time at 0 in the record it returns.
            EXPECT_EQ(statistics->timestamp, 0);
            EXPECT_EQ(statistics->cardinality, 6u);
            EXPECT_EQ(distinctCounts(*statistics), (std::vector<uint64_t>{3, 3}));
         }
      }
   });
}

TEST_F(AnalyzeTest, AnRCFileStreamOfTextSerialisedValuesIsCounted) {
   onVM([&] {
      create(1);
      ExternalFormatOptions options;
      options.format = ExternalFormat::RCFile;
      options.formatOptions = HiveOptions{false, true};
      SchemaObjectId id = addStream("hive", options, numberAndText());
      commit();
      push(id, recordColumnarFile({{"1", "2", "1"}, {"x", "y", "x"}}));
      // The second file adds one row, so there are four. The numbers 1, 2, 1, 3 have three
      // distinct values, the texts x, y, x, x only two.
      push(id, recordColumnarFile({{"3"}, {"x"}}));
      stream(id).close();
      run("ANALYZE hive");
      ExternalTableStatistics statistics = stream(id).getStatistics();
      EXPECT_EQ(statistics.cardinality, 4u);
      EXPECT_EQ(distinctCounts(statistics), (std::vector<uint64_t>{3, 2}));
   });
}

TEST_F(AnalyzeTest, CsvAndTextStreamsAreCountedWithTheirNullTexts) {
   struct Case {
      const char* name;
      ExternalFormat format;
      CSVOptions options;
      std::string first;
      std::string second;
   };
   // A default-made options object serves the text format in the table below; the CSV format needs
   // its own defaults set on top.
   CSVOptions csv;
   csv.setCsvDefaults();
   // Both entries spell the same six rows. In CSV an empty field is the NULL and quotes protect
   // the comma in "z,", while in text the NULL is \N and a backslash stands before that comma.
   // Taking a NULL text for a value would raise the distinct counts above 3.
   const Case cases[] = {
      {"csv", ExternalFormat::Csv, csv, "1,x\n2,\n,\"y\"\n", "1,x\n3,\"z,\"\n,\n"},
      {"text", ExternalFormat::Text, CSVOptions{}, "1\tx\n2\t\\N\n\\N\ty\n", "1\tx\n3\tz\\,\n\\N\t\\N\n"},
   };
   onVM([&] {
      create(1);
      for (const Case& c : cases) {
         SCOPED_TRACE(c.name);
         ExternalFormatOptions options;
         options.format = c.format;
         options.formatOptions = c.options;
         SchemaObjectId id = addStream(c.name, options, numberAndText());
         commit();
         push(id, c.first);
         push(id, c.second);
         stream(id).close();
         run(std::string("ANALYZE ") + c.name);
         // The figures are read back from the stream, so this also covers their installation by
         // the statement.
         ExternalTableStatistics statistics = stream(id).getStatistics();
         EXPECT_EQ(statistics.cardinality, 6u);
         EXPECT_EQ(distinctCounts(statistics), (std::vector<uint64_t>{3, 3}));
      }
   });
}

TEST_F(AnalyzeTest, AStreamWithoutColumnsHasOnlyItsRowCount) {
   onVM([&] {
      create(1);
      SchemaObjectId id = addStream("bare", nordaBinary(), {});
      commit();
      // Nothing was pushed, so the query sees a stream that ends at once.
      stream(id).close();
      StreamAnalyzer analyzer(*transaction, {&catalog(), id});
      std::unique_ptr<ExternalTableStatistics> statistics = analyzer.run(*transaction, input);
      EXPECT_TRUE(statistics->valid);
      // Even without columns to aggregate, the query must deliver its row count; 0 differs from
      // the 10000 that a stream reports before it has valid statistics.
      EXPECT_EQ(statistics->cardinality, 0u);
      EXPECT_TRUE(statistics->columns.empty());
   });
}

TEST_F(AnalyzeTest, AnalyzeInstallsTheStatisticsInTheStream) {
   onVM([&] {
      create(1);
      SchemaObjectId id = addStream("ticks", nordaBinary(), numberAndText());
      commit();
      // Three rows with the numbers 5, 5, 6 and the texts a, b, a: two distinct values in each
      // column.
      push(id, binaryRows({{5, "a"}, {5, "b"}, {6, "a"}}, true));
      stream(id).close();
      run("ANALYZE ticks");
      // Held as an object of its own, so the second run cannot change what was checked here.
      ExternalTableStatistics first = stream(id).getStatistics();
      EXPECT_TRUE(first.valid);
      EXPECT_EQ(first.cardinality, 3u);
      EXPECT_EQ(distinctCounts(first), (std::vector<uint64_t>{2, 2}));
      // A second ANALYZE replaces the record with one of the same counts.
      run("ANALYZE ticks (t)");
      ExternalTableStatistics second = stream(id).getStatistics();
      EXPECT_EQ(second.cardinality, 3u);
      // Both columns are counted again although the statement named only t, as the list does not
      // narrow the analysis.
      EXPECT_EQ(distinctCounts(second), (std::vector<uint64_t>{2, 2}));
   });
}

TEST_F(AnalyzeTest, AFailingReadOfTheStreamLeavesItsStatistics) {
   onVM([&] {
      create(1);
      SchemaObjectId id = addStream("broken", nordaBinary(), numberAndText());
      commit();
      // The rows are in PostgreSQL's format while the stream is declared with the engine's, so
      // reading fails at the signature, before any row.
      push(id, binaryRows({{1, "x"}}, false));
      stream(id).close();
      // The failure comes from running and not from compiling, since the file's content is looked
      // at only then.
      test::Failure failure = failureOf([&] { run("ANALYZE broken"); });
      EXPECT_EQ(failure.state, "22P04");
      EXPECT_NE(failure.message.find("unrecognized Norda binary signature"), std::string::npos) << failure.message;
      ExternalTableStatistics statistics = stream(id).getStatistics();
      // The record is replaced only after a complete run, so the stream still shows what it had
      // before: not valid, with the assumed 10000 rows.
      EXPECT_FALSE(statistics.valid);
      EXPECT_EQ(statistics.cardinality, 10000u);
   });
}

TEST_F(AnalyzeTest, AStreamOfAFormatWithoutScanIsRefusedWhenItsQueryIsBuilt) {
   onVM([&] {
      create(1);
      ExternalFormatOptions extract;
      // The catalog accepts a stream of this format; the refusal comes only when a query over it
      // is wanted.
      extract.format = ExternalFormat::RVX;
      extract.formatOptions = RVXOptions{};
      SchemaObjectId id = addStream("extracted", extract, {{"x", Type(TypeTag::Integer, true)}});
      commit();
      // Constructing the analyzer is enough to fail, as the constructor builds the query and no
      // run is needed.
      test::Failure failure = failureOf([&] { StreamAnalyzer analyzer(*transaction, streamId(id)); });
      EXPECT_EQ(failure.state, "0A000");
      EXPECT_NE(failure.message.find("'rvx'"), std::string::npos) << failure.message;
   });
}

TEST_F(AnalyzeTest, AStreamTheTransactionDoesNotSeeIsRefused) {
   onVM([&] {
      create(1);
      // Begun before the stream was made.
      Transaction earlier(*session);
      // The fixture's own transaction makes and commits the stream, while the earlier one stays
      // open.
      SchemaObjectId later = addStream("ticks", nordaBinary(), {{"x", Type(TypeTag::Integer, true)}});
      commit();
      // The commit does not help the earlier transaction, whose view of the catalog dates from
      // before it. The state is that of a serialization failure, so a client may retry in a new
      // transaction.
      EXPECT_EQ(failureOf([&] { StreamAnalyzer analyzer(earlier, streamId(later)); }).state, "40001");
      earlier.rollback();
   });
}

}
}
