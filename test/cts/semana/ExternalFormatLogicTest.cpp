// Tests of the external formats' logic objects: one object per kind, the gates of Arrow and
// Parquet, the scans the binary, Hive, Arrow and JSON-lines formats build and the refusal of the others,
// and the options of extract files.
#include "cts/semana/ExternalFormatLogic.hpp"

#include "cts/algebra/operator/ApacheArrowScan.hpp"
#include "cts/algebra/operator/BinaryScan.hpp"
#include "cts/algebra/operator/CSVScan.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/RCFileScan.hpp"
#include "cts/algebra/operator/RVXScan.hpp"
#include "rts/types/Type.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/semana/ParsedStatement.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <any>
#include <string>

namespace norda {
namespace {

// The columns come without an IU; the scan built over them has to supply one. Each call makes a
// new vector, since createScan takes the columns over.
std::vector<algebra::ValueColumn> twoColumns() {
   std::vector<algebra::ValueColumn> columns;
   columns.push_back({nullptr, "a", Type(TypeTag::Integer, true)});
   columns.push_back({nullptr, "b", Type(TypeTag::Varchar, true)});
   return columns;
}

// The source is only a placeholder of kind Stream. Formats that insist on a server file refuse it,
// which several tests below rely on.
std::unique_ptr<algebra::ExternalFormatSource> streamSource() {
   return std::make_unique<algebra::StreamSource>("s", algebra::StreamSource::StreamId{nullptr, 7},
      algebra::StreamSource::noCardinalityHint);
}

// The variant has to hold the options of the kind's own family, or createScan throws
// std::bad_variant_access. Kinds that reach the default keep whatever a new record holds. The true
// values are those the tests look for again in the scans, as sanitize and as the text SerDe.
ExternalFormatOptions optionsOf(ExternalFormat kind) {
   ExternalFormatOptions options;
   options.format = kind;
   switch (kind) {
      case ExternalFormat::NordaBinary:
      case ExternalFormat::Binary: options.formatOptions = BinaryOptions{true}; break;
      case ExternalFormat::RCFile:
      case ExternalFormat::Sequence: options.formatOptions = HiveOptions{false, true}; break;
      case ExternalFormat::ApacheArrow: options.formatOptions = ApacheArrowOptions{}; break;
      default: break;
   }
   return options;
}

// The key {1} is a column position counted from zero, so it names column "b".
std::unique_ptr<algebra::ExternalFormatScan> scanOf(ExternalFormat kind) {
   return ExternalFormatLogic::forFormat(kind).createScan("s", streamSource(), twoColumns(), optionsOf(kind),
      ExternalTableStatistics(), {1});
}

// The SQL state and message of what the action raises; empty when it raises nothing.
std::pair<std::string, std::string> failureOf(const std::function<void()>& action) {
   // Only RuntimeException is turned into a result. Anything else escapes to the test, so an error
   // of another type cannot pass for an SQL error.
   try {
      action();
   } catch (const RuntimeException& error) {
      return {toString(error.state), error.message.original()};
   }
   return {};
}

// Switches a gate on for one test and off again on every way out.
struct GateOn {
   // The permission flag is one static shared by all gates, and the destructor clears it without
   // regard to its earlier value. Two of these objects should therefore not be nested: the end of
   // the inner one would withdraw the permission while the outer one still holds its gate on.
   explicit GateOn(ExperimentalFeature& gate) : gate(gate) {
      ExperimentalFeature::enablingAllowed = true;
      gate.setAnyValue(std::any(true));
   }
   ~GateOn() {
      gate.resetToDefault();
      ExperimentalFeature::enablingAllowed = false;
   }
   ExperimentalFeature& gate;
};

TEST(ExternalFormatLogicTest, EachKindHasOneLogicObject) {
   // Arrow and Parquet are left out because forFormat raises for them while their gates are off.
   const ExternalFormat kinds[] = {ExternalFormat::Csv, ExternalFormat::Json, ExternalFormat::NordaBinary, ExternalFormat::Binary,
      ExternalFormat::RCFile, ExternalFormat::Sequence, ExternalFormat::RVX, ExternalFormat::Text};
   for (ExternalFormat kind : kinds) {
      SCOPED_TRACE(static_cast<int>(kind));
      // Identity is compared by address: two calls for one kind must give the same object, and two
      // kinds never share one. That holds even for pairs such as Csv and Text, which build the
      // same type of scan and differ only in their rules.
      EXPECT_EQ(&ExternalFormatLogic::forFormat(kind), &ExternalFormatLogic::forFormat(kind));
      for (ExternalFormat other : kinds) {
         if (other != kind) {
            EXPECT_NE(&ExternalFormatLogic::forFormat(kind), &ExternalFormatLogic::forFormat(other));
         }
      }
   }
}

TEST(ExternalFormatLogicTest, ArrowAndParquetAreHandedOutOnlyWithTheirGateOn) {
   // The gate is held by reference, so that GateOn switches the global feature itself and not a
   // copy.
   struct Case {
      ExternalFormat kind;
      ExperimentalFeature& gate;
      const char* message;
   };
   const Case cases[] = {{ExternalFormat::ApacheArrow, externalFormatArrowFeature, "Apache Arrow scan is disabled."},
      {ExternalFormat::Parquet, externalFormatParquetFeature, "Parquet scan is disabled."}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      // The refusal has to be seen before GateOn is constructed. The object ends with the
      // iteration, which switches the gate off again before the next format is tried.
      EXPECT_EQ(failureOf([&] { ExternalFormatLogic::forFormat(c.kind); }), std::make_pair(std::string("0A000"), std::string(c.message)));
      GateOn on(c.gate);
      EXPECT_EQ(&ExternalFormatLogic::forFormat(c.kind), &ExternalFormatLogic::forFormat(c.kind));
   }
}

TEST(ExternalFormatLogicTest, BinaryFormatsBuildBinaryScansOverTheColumns) {
   for (ExternalFormat kind : {ExternalFormat::NordaBinary, ExternalFormat::Binary}) {
      SCOPED_TRACE(static_cast<int>(kind));
      // Both kinds give the same type of scan, so isNordaBinary is what tells them apart. The
      // remaining checks follow each argument of createScan into the scan: options, columns, key,
      // source and name.
      std::unique_ptr<algebra::ExternalFormatScan> scan = scanOf(kind);
      auto* binary = dynamic_cast<algebra::BinaryScan*>(scan.get());
      ASSERT_NE(binary, nullptr);
      EXPECT_EQ(binary->isNordaBinary(), kind == ExternalFormat::NordaBinary);
      EXPECT_TRUE(binary->getOptions().sanitize);
      ASSERT_EQ(binary->getValues().size(), 2u);
      EXPECT_EQ(binary->getValues()[0].name, "a");
      EXPECT_EQ(binary->getValues()[1].name, "b");
      // twoColumns passed a null IU, so a non-null one here was made while the scan was built,
      // with the type of the column including its nullability.
      ASSERT_NE(binary->getValues()[1].iu, nullptr);
      EXPECT_EQ(binary->getValues()[1].iu->getType(), Type(TypeTag::Varchar, true));
      EXPECT_EQ(binary->getPrimaryKey(), std::vector<uint32_t>{1});
      ASSERT_NE(binary->getSource(), nullptr);
      EXPECT_EQ(binary->getSource()->getKind(), algebra::ExternalFormatSource::Kind::Stream);
      EXPECT_EQ(binary->getExternalTableName(), "s");
   }
}

TEST(ExternalFormatLogicTest, HiveFormatsBuildRCFileScansWithTheirSerDe) {
   for (ExternalFormat kind : {ExternalFormat::RCFile, ExternalFormat::Sequence}) {
      SCOPED_TRACE(static_cast<int>(kind));
      // RCFile and Sequence share one scan type. The SerDe flag comes from the options record and
      // not from the kind, which is why it is the same for both.
      std::unique_ptr<algebra::ExternalFormatScan> scan = scanOf(kind);
      auto* hive = dynamic_cast<algebra::RCFileScan*>(scan.get());
      ASSERT_NE(hive, nullptr);
      EXPECT_TRUE(hive->isTextSerDe());
      EXPECT_EQ(hive->getValues().size(), 2u);
   }
}

TEST(ExternalFormatLogicTest, DelimitedTextFormatsBuildCsvScansWithTheRulesOfTheirKind) {
   for (ExternalFormat kind : {ExternalFormat::Csv, ExternalFormat::Text}) {
      SCOPED_TRACE(static_cast<int>(kind));
      ExternalFormatOptions options;
      options.format = kind;
      CSVOptions csv;
      // The delimiter has to come through unchanged while the format beside it is overridden. This
      // shows that the logic object corrects one field and does not replace the whole record.
      csv.delimiter = ';';
      // The kind decides the rules, whatever the record says.
      csv.format = kind == ExternalFormat::Csv ? CSVFormat::Text : CSVFormat::Csv;
      options.formatOptions = csv;
      // The scan is built directly and not by scanOf, whose options would not carry the delimiter
      // and the deliberately wrong format.
      std::unique_ptr<algebra::ExternalFormatScan> scan =
         ExternalFormatLogic::forFormat(kind).createScan("s", streamSource(), twoColumns(), options, ExternalTableStatistics(), {1});
      auto* text = dynamic_cast<algebra::CSVScan*>(scan.get());
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->getOptions().format, kind == ExternalFormat::Csv ? CSVFormat::Csv : CSVFormat::Text);
      EXPECT_EQ(text->getOptions().delimiter, ';');
      ASSERT_EQ(text->getValues().size(), 2u);
      EXPECT_EQ(text->getValues()[1].name, "b");
      EXPECT_EQ(text->getPrimaryKey(), std::vector<uint32_t>{1});
      EXPECT_EQ(text->getSource()->getKind(), algebra::ExternalFormatSource::Kind::Stream);
   }
}

// A line is one json value: the delimited-text scan reads it with no delimiter, quote or escape.
TEST(ExternalFormatLogicTest, JsonLinesAreReadByTheDelimitedTextScanWithoutSeparators) {
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(ExternalFormat::Json);
   // Without any options given, the format still has to come out as Json, and there are no schema
   // options to hand on to checkSchema.
   ExternalFormatLogic::ParsedOptions parsed = logic.parseOptions(false, nullptr, nullptr);
   EXPECT_EQ(parsed.options.format, ExternalFormat::Json);
   EXPECT_EQ(parsed.schemaOptions, nullptr);
   CSVOptions expected;
   expected.clearSeparators();
   EXPECT_EQ(std::get<CSVOptions>(parsed.options.formatOptions), expected);

   const Type json(TypeTag::JSON, false);
   // The column may be nullable and may have any name; only its type and being the single one
   // count. The check also works on the options: afterwards they hold one entry of column options
   // for the one column.
   logic.checkSchema(nullptr, {{"line", json.withNullable(true)}}, parsed.options);
   EXPECT_EQ(std::get<CSVOptions>(parsed.options.formatOptions).columnOptions.size(), 1u);
   // The three lists are no column at all, one column of another type, and two JSON columns. All
   // get the same message, so the trace shows the number of columns to tell them apart.
   const std::vector<std::vector<ExternalFormatColumn>> refused = {
      {}, {{"line", Type(TypeTag::Varchar, false)}}, {{"a", json}, {"b", json}}};
   for (const auto& columns : refused) {
      SCOPED_TRACE(columns.size());
      auto [state, message] = failureOf([&] { logic.checkSchema(nullptr, columns, parsed.options); });
      EXPECT_EQ(state, "42601");
      EXPECT_EQ(message, "external JSON table needs exactly one JSON column");
   }

   std::vector<algebra::ValueColumn> columns;
   columns.push_back({nullptr, "json", json});
   // The options are those parsed above, after checkSchema has worked on them. The source's flag
   // and its offset of 120 must reach the scan unchanged. The file need not exist, since building
   // the scan does not open it.
   std::unique_ptr<algebra::ExternalFormatScan> scan = logic.createScan("log",
      std::make_unique<algebra::FileSource>("/logs/nordad.log", true, 120), std::move(columns), parsed.options, ExternalTableStatistics(), {});
   auto* lines = dynamic_cast<algebra::CSVScan*>(scan.get());
   ASSERT_NE(lines, nullptr);
   // Zero stands for no such character. With a delimiter or a quote left in place, the commas and
   // quotes within a JSON value would be taken for the structure of the line.
   EXPECT_EQ(lines->getOptions().delimiter, 0);
   EXPECT_EQ(lines->getOptions().quote, 0);
   EXPECT_EQ(lines->getOptions().escape, 0);
   EXPECT_EQ(lines->getOptions().format, CSVFormat::Csv);
   auto* file = dynamic_cast<const algebra::FileSource*>(lines->getSource());
   ASSERT_NE(file, nullptr);
   EXPECT_TRUE(file->openShareWrite);
   EXPECT_EQ(file->offset, 120);
}

TEST(ExternalFormatLogicTest, FormatsWithoutScanRefuseNamingTheFormat) {
   struct Case {
      ExternalFormat kind;
      const char* name;
   };
   const Case cases[] = {{ExternalFormat::RVX, "rvx"}, {ExternalFormat::Parquet, "parquet"}};
   // Without the gate Parquet would be refused by forFormat already, with the same state 0A000.
   // The name is searched in lower case, which "Parquet scan is disabled." does not contain, so
   // that refusal could not pass for this one.
   GateOn parquet(externalFormatParquetFeature);
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // scanOf reads from a stream, and that is what RVX refuses here: over a server file it does
      // build a scan, as a later test shows.
      auto [state, message] = failureOf([&] { scanOf(c.kind); });
      EXPECT_EQ(state, "0A000");
      EXPECT_NE(message.find(c.name), std::string::npos) << message;
   }
}

// The options of a COPY of an extract file.
RVXOptions extractOptions(const std::string& options) {
   // The text is placed behind the format, so a non-empty one has to begin with a comma. The
   // record is returned by value and does not depend on the parsed statement, which ends with this
   // function.
   test::ParsedStatement parsed("COPY t FROM STDIN (FORMAT rvx" + options + ")");
   // The options are taken from the tree of a parsed COPY, so the tests cover the way from the
   // statement's text to the record and not only the record.
   ExternalFormatLogic::ParsedOptions result =
      ExternalFormatLogic::forFormat(ExternalFormat::RVX).parseOptions(false, parsed.tree().child(astql::CopyStatement::options), nullptr);
   EXPECT_EQ(result.options.format, ExternalFormat::RVX);
   return std::get<RVXOptions>(result.options.formatOptions);
}

// The table option splits at its first dot into schema and table; offset and limit take any integer; omitnor and
// scanonce are switched on by being named, whatever their value says.
TEST(ExternalFormatLogicTest, ExtractOptionsNameTheTableAndTheRecords) {
   struct Case {
      const char* options;
      const char* schema;
      const char* table;
      int64_t offset, limit;
      bool omitnor, scanOnce, sanitize;
   };
   // Without a dot the whole text is the table and the schema stays "Extract". With one, 'a.b.c'
   // gives schema "a" and table "b.c", and a side left empty stays empty and does not fall back to
   // the default. A negative limit is kept as given, -7 as well as the default -1. The offset
   // 9223372036854775807 is the largest int64_t and must not overflow.
   const Case cases[] = {
      {"", "Extract", "Extract", 0, -1, false, false, false},
      {", table 'orders'", "Extract", "orders", 0, -1, false, false, false},
      {", table 'a.b.c'", "a", "b.c", 0, -1, false, false, false},
      {", table '.t'", "", "t", 0, -1, false, false, false},
      {", table 't.'", "t", "", 0, -1, false, false, false},
      {", offset -3, limit 10", "Extract", "Extract", -3, 10, false, false, false},
      {", limit -7, offset 9223372036854775807", "Extract", "Extract", 9223372036854775807, -7, false, false, false},
      {", omitnor 'false', scanonce 'false', sanitize 'true'", "Extract", "Extract", 0, -1, true, true, true},
      {", omitnor, scanonce, sanitize", "Extract", "Extract", 0, -1, true, true, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.options);
      RVXOptions options = extractOptions(c.options);
      EXPECT_EQ(options.schema, c.schema);
      EXPECT_EQ(options.table, c.table);
      EXPECT_EQ(options.offset, c.offset);
      EXPECT_EQ(options.limit, c.limit);
      EXPECT_EQ(options.omitNumberOfRecords, c.omitnor);
      EXPECT_EQ(options.scanOnce, c.scanOnce);
      EXPECT_EQ(options.sanitize, c.sanitize);
   }
   // Scan-once starts from its setting, which the option cannot switch off.
   test::ScopedSetting<bool> scanOnce(rvxScanOnceDefault, true);
   EXPECT_TRUE(extractOptions("").scanOnce);
   EXPECT_TRUE(extractOptions(", scanonce 'false'").scanOnce);
}

TEST(ExternalFormatLogicTest, ExtractOptionsRefuseWhatTheyDoNotKnow) {
   // The first two options are unknown to this format although others take them. A repeated option
   // is refused by its name, before either of its values could win.
   const std::pair<const char*, const char*> cases[] = {
      {", delimiter ','", "unknown option 'delimiter' for format 'rvx'"},
      {", header", "unknown option 'header' for format 'rvx'"},
      {", offset 1, offset 2", "conflicting or redundant option 'offset'"},
   };
   for (const auto& [options, message] : cases) {
      SCOPED_TRACE(options);
      auto [state, text] = failureOf([&] { extractOptions(options); });
      EXPECT_EQ(state, "42601");
      EXPECT_EQ(text, message);
   }
   // An integer option needs a value, and the value has to be an integer. Only the state is
   // compared here, not the wording.
   for (const char* options : {", limit 'many'", ", offset"}) EXPECT_EQ(failureOf([&] { extractOptions(options); }).first, "42601") << options;
}

// The columns of an extract file come from the file, which is checked before the extract engine reads it.
TEST(ExternalFormatLogicTest, ExtractFilesThatCannotBeOpenedTellNoColumns) {
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(ExternalFormat::RVX);
   ExternalFormatOptions options;
   options.format = ExternalFormat::RVX;
   options.formatOptions = RVXOptions{};
   // The first path does not exist. The second exists but is a directory, so testing for existence
   // alone would not be enough; both have to give the same message.
   for (const char* path : {"/nonexistent/sales.rvx", "/"}) {
      SCOPED_TRACE(path);
      // retrieveConnection is evaluated first, as an argument. Both calls lie within the action,
      // so the refusal counts whichever of them raises it.
      auto [state, message] = failureOf([&] { logic.inferSchema(path, options, logic.retrieveConnection(path, options)); });
      EXPECT_EQ(state, "58P01");
      EXPECT_EQ(message, std::string("The file \"") + path + "\" is not readable.");
   }
}

// omitnor asks the file for the table's columns, so a statement that lists them may not give it.
TEST(ExternalFormatLogicTest, OmitnorIsRefusedBesideAnExplicitSchema) {
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(ExternalFormat::RVX);
   const std::vector<ExternalFormatColumn> columns = {{"a", Type(TypeTag::Integer, true)}};
   // The statement without omitnor is the counterpart: it shows that listing the columns is
   // accepted and that only the combination is refused.
   for (const char* options : {"", ", omitnor"}) {
      test::ParsedStatement parsed(std::string("COPY t FROM STDIN (FORMAT rvx") + options + ")");
      ExternalFormatLogic::ParsedOptions result = logic.parseOptions(false, parsed.tree().child(astql::CopyStatement::options), nullptr);
      // Parsing accepts omitnor, since the conflict is visible only once the columns are known.
      // The refusal therefore belongs to checkSchema, which sees both.
      auto [state, message] = failureOf([&] { logic.checkSchema(result.schemaOptions.get(), columns, result.options); });
      if (*options) {
         EXPECT_EQ(state, "42601");
         EXPECT_EQ(message, "'omitnor' option only allowed if schema is not given explicitly");
      } else {
         EXPECT_EQ(state, "");
      }
   }
}

// The scan maps its file: a server file is scanned, the client's stream and external streams are refused.
TEST(ExternalFormatLogicTest, ArrowScansServerFilesOnly) {
   // The gate has to be on before forFormat is called, and it stays on to the end of the test
   // because the logic object is used until then.
   GateOn arrow(externalFormatArrowFeature);
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(ExternalFormat::ApacheArrow);
   std::unique_ptr<algebra::ExternalFormatScan> scan = logic.createScan(
      "t", std::make_unique<algebra::FileSource>("/data/t.arrow", false, 0), twoColumns(), optionsOf(ExternalFormat::ApacheArrow), {}, {});
   auto* arrowScan = dynamic_cast<algebra::ApacheArrowScan*>(scan.get());
   ASSERT_NE(arrowScan, nullptr);
   EXPECT_EQ(arrowScan->getSource()->getFrom(), "/data/t.arrow");
   EXPECT_EQ(arrowScan->getValues().size(), 2u);
   std::unique_ptr<algebra::ExternalFormatSource> sources[] = {streamSource(), std::make_unique<algebra::StdinSource>(2)};
   // The sources are taken by reference because each is moved into createScan. The trace reads the
   // kind before that move; afterwards the pointer is empty.
   for (auto& source : sources) {
      SCOPED_TRACE(static_cast<int>(source->getKind()));
      auto [state, message] = failureOf([&] {
         logic.createScan("t", std::move(source), twoColumns(), optionsOf(ExternalFormat::ApacheArrow), {}, {});
      });
      EXPECT_EQ(state, "0A000");
      EXPECT_EQ(message, "Apache Arrow data can only be read from a server file.");
   }
}

// An extract file is mapped and read by table: a server file is scanned with the options, other sources are refused.
TEST(ExternalFormatLogicTest, ExtractScansServerFilesOnly) {
   const ExternalFormatLogic& logic = ExternalFormatLogic::forFormat(ExternalFormat::RVX);
   ExternalFormatOptions options;
   options.format = ExternalFormat::RVX;
   RVXOptions rvx;
   // The table is the one option set by hand, so finding "orders" in the scan shows that the
   // record was passed on. Unlike Arrow, this format needs no gate.
   rvx.table = "orders";
   options.formatOptions = rvx;
   std::unique_ptr<algebra::ExternalFormatScan> scan =
      logic.createScan("t", std::make_unique<algebra::FileSource>("/data/t.rvx", false, 0), twoColumns(), options, {}, {});
   auto* rvxScan = dynamic_cast<algebra::RVXScan*>(scan.get());
   ASSERT_NE(rvxScan, nullptr);
   EXPECT_EQ(rvxScan->getSource()->getFrom(), "/data/t.rvx");
   EXPECT_EQ(rvxScan->getOptions().table, "orders");
   EXPECT_EQ(rvxScan->getValues().size(), 2u);
   std::unique_ptr<algebra::ExternalFormatSource> sources[] = {streamSource(), std::make_unique<algebra::StdinSource>(2)};
   for (auto& source : sources) {
      SCOPED_TRACE(static_cast<int>(source->getKind()));
      // The message names the format, where Arrow has a wording of its own. The options are valid
      // here, so the source is the only thing left to refuse.
      auto [state, message] = failureOf([&] { logic.createScan("t", std::move(source), twoColumns(), options, {}, {}); });
      EXPECT_EQ(state, "0A000");
      EXPECT_EQ(message, "Data of the external format 'rvx' can only be read from a server file.");
   }
}

TEST(ExternalFormatLogicTest, OptionsOfAnotherFamilyAreAProgrammingError) {
   // A new record does not hold BinaryOptions. The mismatch surfaces as the variant's own
   // exception and not as a RuntimeException with an SQL state, because no statement of a user
   // should lead to it; failureOf would not catch it.
   ExternalFormatOptions csv;
   EXPECT_THROW(ExternalFormatLogic::forFormat(ExternalFormat::Binary).createScan("s", streamSource(), twoColumns(), csv, {}, {}),
      std::bad_variant_access);
}

}
}
