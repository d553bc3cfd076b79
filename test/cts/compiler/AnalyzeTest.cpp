// Tests of ANALYZE and of the statistics query of external streams: the refusals of compiling
// ANALYZE, tables' samples drawn anew, the streams' statistics queries built, run and installed,
// and the refusals of building one.
#include "test/cts/compiler/TableCodeTestSupport.hpp"

#include "cts/compiler/AnalyzeStatement.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/StreamAnalyzer.hpp"
#include "cts/infra/ExternalStream.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::failureOf;

class AnalyzeTest : public test::TableCodeTest {
   protected:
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
      transaction->beginDdl();
      struct End {
         Transaction& transaction;
         ~End() { transaction.endDdl(); }
      } end{*transaction};
      return catalog().addExternalStream(*transaction, Schema::userNamespaceId, name, options, 1, columns, false, false,
         buffered);
   }
   static ExternalFormatOptions nordaBinary() {
      ExternalFormatOptions options;
      options.format = ExternalFormat::NordaBinary;
      options.formatOptions = BinaryOptions{};
      return options;
   }
   ExternalStream& stream(SchemaObjectId id) { return catalog().getExternalStreams()[id]; }
   StreamAnalyzer::StreamId streamId(SchemaObjectId id) { return {&catalog(), id}; }
};

TEST_F(AnalyzeTest, CompilingRefusesWhatCannotBeAnalysed) {
   onVM([&] {
      create(1);
      createTable("t");
      addStream("once", nordaBinary(), {{"x", Type(TypeTag::Integer, true)}}, false);
      addStream("ticks", nordaBinary(), {{"x", Type(TypeTag::Integer, true)}});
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
         test::Failure failure = failureOf([&] { compile(c.text); });
         EXPECT_EQ(failure.state, c.state);
         EXPECT_EQ(failure.message, c.message);
      }
   });
}

TEST_F(AnalyzeTest, NamesSelectTheTablesAndColumnListsAreOnlyChecked) {
   onVM([&] {
      create(1);
      createTable("t");
      createTable("u");
      commit();
      std::unique_ptr<Statement> all = compile("ANALYZE");
      auto& everything = dynamic_cast<AnalyzeStatement&>(*all);
      EXPECT_EQ(everything.getKindCode(), StatementKind::Analyze);
      EXPECT_EQ(everything.getTables(), (std::vector<AnalyzeStatement::TableId>{{&catalog(), tableId("t")}, {&catalog(), tableId("u")}}));
      EXPECT_TRUE(everything.getStreamAnalyzers().empty());
      std::unique_ptr<Statement> one = compile("ANALYZE t (v)");
      EXPECT_EQ(dynamic_cast<AnalyzeStatement&>(*one).getTables(), (std::vector<AnalyzeStatement::TableId>{{&catalog(), tableId("t")}}));
   });
}

TEST_F(AnalyzeTest, AnalyzeOfATableDrawsItsSampleAnew) {
   onVM([&] {
      create(1);
      createTable("t");
      commit();
      for (int64_t key = 0; key < 12; ++key) insert("t", key, std::nullopt);
      commit();
      test::LogCapture capture;
      run("ANALYZE t");
      EXPECT_NE(capture.only("sample-compute"), nullptr);
      ASSERT_NE(table("t").getSample(), nullptr);
      EXPECT_EQ(table("t").getSample()->estimatedTableSize, 12u);
   });
}

TEST_F(AnalyzeTest, AStreamOfAFormatWithoutScanIsRefusedWhenItsQueryIsBuilt) {
   onVM([&] {
      create(1);
      SchemaObjectId csv = addStream("lines", ExternalFormatOptions{}, {{"x", Type(TypeTag::Integer, true)}});
      commit();
      test::Failure failure = failureOf([&] { StreamAnalyzer analyzer(*transaction, streamId(csv)); });
      EXPECT_EQ(failure.state, "0A000");
      EXPECT_NE(failure.message.find("'csv'"), std::string::npos) << failure.message;
   });
}

TEST_F(AnalyzeTest, AStreamTheTransactionDoesNotSeeIsRefused) {
   onVM([&] {
      create(1);
      // Begun before the stream was made.
      Transaction earlier(*session);
      SchemaObjectId later = addStream("ticks", nordaBinary(), {{"x", Type(TypeTag::Integer, true)}});
      commit();
      EXPECT_EQ(failureOf([&] { StreamAnalyzer analyzer(earlier, streamId(later)); }).state, "40001");
      earlier.rollback();
   });
}

}
}
