// Tests of server files named in FROM: the scan of the file in its format over the file's path as
// the path rules resolve it, the columns of the SCHEMA list or of a table LIKE names, the binding
// named after the file, the one JSON column a JSON file without a schema is read as, the
// statistics and the keys they prove, and the refusals, the role's first.
#include "cts/algebra/operator/CSVScan.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/ExternalFilePath.hpp"
#include "cts/semana/FileTableReference.hpp"
#include "infra/util/Setting.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Queries run against a catalog with the table t and a file root of their own. No test writes a
// file: the analysis of these formats needs the path and the directory it lies in, not the
// contents.
class FileTableAnalysis : public test::CatalogAnalysisTest {
   protected:
   FileTableAnalysis()
      : root(boost::filesystem::canonical(boost::filesystem::temp_directory_path()) / boost::filesystem::unique_path("nordad-files-%%%%-%%%%")),
        rooted(externalFileRoot, root.string()) {
      // The directory has to exist, since a path through a missing one is refused like a path
      // outside the root.
      boost::filesystem::create_directories(root / "dir");
   }
   ~FileTableAnalysis() override { boost::filesystem::remove_all(root); }

   // The table has the names, types and nullability that the first test writes out in its SCHEMA
   // list, so LIKE can be held against the same expectations.
   void SetUp() override {
      Column described("s", Type(TypeTag::Varchar, true));
      described.collate = "C";
      addTable(transaction, "t", {Column("a", Type(TypeTag::Integer, false)), described});
   }

   // The order of these two members matters: they are initialised as declared, and the setting
   // takes its text from the path.
   boost::filesystem::path root;
   test::ScopedSetting<std::string> rooted;
};

TEST_F(FileTableAnalysis, AFileIsScannedInItsFormatWithTheColumnsOfItsSchema) {
   // NOT NULL shows up as a type that is not nullable, and a column without it is nullable. The
   // file name has two dots and a directory, all of which must survive in the path of the scan.
   Outcome outcome = analyzed("SELECT * FROM 'dir/sales.2020.csv' (SCHEMA (a int NOT NULL, s text COLLATE \"C\") CSV HEADER)");
   ASSERT_TRUE(outcome.analyzed.plan);
   EXPECT_EQ(outcome.analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "s"}));
   EXPECT_EQ(resultTypes(outcome), (std::vector<Type>{Type(TypeTag::Integer, false), Type(TypeTag::Varchar, true)}));
   EXPECT_EQ(outcome.analyzed.context->resultColumnCollations[0].collation, "");
   // A COLLATE in a column definition belongs to the column, so a reference to that column derives
   // its collation implicitly. The integer column has none.
   EXPECT_EQ(outcome.analyzed.context->resultColumnCollations[1].derivation, CollateInfo::Derivation::Implicit);
   EXPECT_EQ(outcome.analyzed.context->resultColumnCollations[1].collation, CollateInfo::normalizedName("C"));
   // The select list computes nothing: its Map is empty.
   const algebra::Operator* tree = &treeOf(outcome);
   // The kind is asserted before each static_cast, because the cast itself checks nothing and
   // would read an operator of another type as if it were the expected one.
   ASSERT_EQ(tree->getKind(), algebra::OperatorKind::Map);
   EXPECT_TRUE(static_cast<const algebra::Map&>(*tree).getValues().empty());
   tree = static_cast<const algebra::Map&>(*tree).getInput();
   ASSERT_EQ(tree->getKind(), algebra::OperatorKind::CSVScan);
   const auto& scan = static_cast<const algebra::CSVScan&>(*tree);
   EXPECT_TRUE(scan.getOptions().header);
   ASSERT_EQ(scan.getSource()->getKind(), algebra::ExternalFormatSource::Kind::File);
   // The plan holds the completed path, so the scan does not depend on the root or on the working
   // directory any more.
   EXPECT_EQ(scan.getSource()->getFrom(), (root / "dir/sales.2020.csv").string());
   // CSV keeps nothing of its contents: the scan assumes the default row count and has no key.
   EXPECT_FALSE(scan.getStatistics().valid);
   EXPECT_EQ(scan.getStatistics().cardinality, 10000u);
   EXPECT_TRUE(scan.getPrimaryKey().empty());
}

TEST_F(FileTableAnalysis, AReferenceCarriesItsColumnsOptionsAndTheStatisticsOfItsFormat) {
   Thread::markStackBase();
   SemanticAnalysis analysis(&transaction, {});
   // Without options the format comes from the file name, and without the flag for an explicit
   // schema the columns are inferred. For JSON that means one column, "json", that is never null.
   // The row count of 10000 is an assumption and proves nothing, hence valid stays false and no
   // keys follow.
   FileTableReference json = analysis.analyzeFileTableReference((root / "events.json").string(), {nullptr, false}, nullptr);
   ASSERT_EQ(json.schema.columns.size(), 1u);
   EXPECT_EQ(json.schema.columns[0].name, "json");
   EXPECT_EQ(json.schema.columns[0].type, Type(TypeTag::JSON, false));
   EXPECT_EQ(json.options.format, ExternalFormat::Json);
   EXPECT_FALSE(json.statistics.valid);
   EXPECT_EQ(json.statistics.timestamp, 0);
   EXPECT_EQ(json.statistics.cardinality, 10000u);
   EXPECT_TRUE(json.statistics.columns.empty());
   EXPECT_TRUE(json.schema.primaryKey.empty());
   EXPECT_TRUE(json.schema.uniqueKeys.empty());
   EXPECT_FALSE(json.connection);

   // An explicit schema without a node is no columns; the node is not read without the flag.
   // Without options a file that is not JSON is text, whatever its name.
   FileTableReference none = analysis.analyzeFileTableReference((root / "in.csv").string(), {nullptr, true}, nullptr);
   EXPECT_TRUE(none.schema.columns.empty());
   EXPECT_EQ(none.options.format, ExternalFormat::Text);
   EXPECT_TRUE(analysis.analyzeExternalTableSchema(nullptr).columns.empty());
   try {
      // The only difference from the call above is the flag. With it, an empty schema is taken as
      // it is; without it, the columns would have to be inferred, which text cannot do.
      analysis.analyzeFileTableReference((root / "in.csv").string(), {nullptr, false}, nullptr);
      ADD_FAILURE() << "a text file without columns was accepted";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state) + " " + error.message.original(),
         "42601 File table references of type text cannot have its schema inferred. Please specify schema explicitly.");
   }
}

TEST_F(FileTableAnalysis, TheInferenceRefusalPointsAtTheOptionsElseAtTheFileName) {
   struct Case {
      std::string query;
      std::string at;
   };
   // Each expected text is the whole rest of the query from the reported position. In the first
   // query 'in' begins after 14 characters, so the position is 15; in the second the options begin
   // at position 21, behind the parenthesis.
   const Case cases[] = {
      {"SELECT * FROM 'in'", "'in'"},
      {"SELECT * FROM 'in' (CSV HEADER)", "CSV HEADER)"},
   };
   for (const Case& c : cases) {
      Outcome outcome = analyze(c.query);
      ASSERT_NE(outcome.error, "") << c.query;
      // Positions count from one, and zero means that none was reported. The assertion also
      // protects the next line, where zero minus one would wrap around and substr would throw.
      ASSERT_NE(outcome.position, 0u) << c.query;
      EXPECT_EQ(c.query.substr(outcome.position - 1), c.at) << c.query;
   }
}

TEST_F(FileTableAnalysis, ValidStatisticsProveOneColumnKeysAndTheSettingPicksThePrimaryOne) {
   // Inference of the primary key is on unless the server is started without it.
   EXPECT_TRUE(externalTablePrimaryKeyInference.get());
   using Keys = std::vector<std::vector<uint32_t>>;
   // Keys are lists of column positions counted from zero. The primary key is one such list, empty
   // when there is none; the unique keys are a list of them.
   struct Case {
      const char* what;
      bool valid;
      std::vector<bool> unique;
      bool firstIsPrimary;
      std::vector<uint32_t> primaryKey;
      Keys uniqueKeys;
   };
   // In the first case columns 1 and 3 are unique: 1 becomes the primary key, and only 3 is left
   // as a unique key, so no column is listed twice. With the choice off, both are unique keys. In
   // the last case the statistics know one of the four columns, and the other three must neither
   // be read beyond the end nor be taken for unique.
   const Case cases[] = {
      {"first unique is primary", true, {false, true, false, true}, true, {1}, {{3}}},
      {"every unique column a unique key", true, {false, true, false, true}, false, {}, {{1}, {3}}},
      {"not valid proves nothing", false, {true, true, true, true}, true, {}, {}},
      {"no unique column", true, {false, false, false, false}, true, {}, {}},
      {"columns beyond the statistics are unknown", true, {true}, false, {}, {{0}}},
   };
   for (const Case& c : cases) {
      // The derivation writes its keys into the schema it is given, so each case starts with a new
      // one; otherwise keys of an earlier case could remain.
      ExternalTableSchema schema;
      for (const char* name : {"a", "b", "c", "d"}) schema.columns.emplace_back(name, Type(TypeTag::Integer, true));
      ExternalTableStatistics statistics;
      statistics.valid = c.valid;
      for (bool unique : c.unique) statistics.columns.push_back({unique, 7});
      deriveFileTableKeys(schema, statistics, c.firstIsPrimary);
      EXPECT_EQ(schema.primaryKey, c.primaryKey) << c.what;
      EXPECT_EQ(schema.uniqueKeys, c.uniqueKeys) << c.what;
   }
}

TEST_F(FileTableAnalysis, LikeTakesTheColumnsOfATable) {
   Outcome outcome = analyzed("SELECT * FROM 'in.csv' (SCHEMA LIKE t CSV)");
   ASSERT_TRUE(outcome.analyzed.plan);
   EXPECT_EQ(outcome.analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "s"}));
   EXPECT_EQ(resultTypes(outcome), (std::vector<Type>{Type(TypeTag::Integer, false), Type(TypeTag::Varchar, true)}));
   // The collation is compared with the catalog's own string, as SetUp stored it, and not with a
   // normalised name as for a COLLATE written in the statement.
   EXPECT_EQ(outcome.analyzed.context->resultColumnCollations[1].collation, "C");
}

TEST_F(FileTableAnalysis, AJsonFileWithoutASchemaIsOneJsonColumnThatIsNeverNull) {
   // The first query leaves the format to the extension. The second names a file without one, so
   // the format can only come from the option, and the inferred column must be the same.
   for (const char* query : {"SELECT * FROM 'events.json'", "SELECT * FROM 'events' (WITH (FORMAT json))"}) {
      Outcome outcome = analyzed(query);
      ASSERT_TRUE(outcome.analyzed.plan) << query << ": " << outcome.error;
      EXPECT_EQ(outcome.analyzed.context->resultColumnNames, (std::vector<std::string>{"json"})) << query;
      EXPECT_EQ(resultTypes(outcome), (std::vector<Type>{Type(TypeTag::JSON, false)})) << query;
   }
   // An explicit schema still has to be the one JSON column.
   EXPECT_EQ(analyze("SELECT * FROM 'events.json' (SCHEMA (a int))").error, "42601 external JSON table needs exactly one JSON column");
   EXPECT_EQ(analyze("SELECT * FROM 'events.json' (SCHEMA (j json))").error, "");
}

TEST_F(FileTableAnalysis, ALaterCollateReplacesAnEarlierOne) {
   // Two COLLATE clauses on one column are not a conflict, unlike two declarations of nullability,
   // which are refused even when they agree.
   Outcome outcome = analyzed("SELECT * FROM 'in.csv' (SCHEMA (s text COLLATE \"de\" COLLATE \"C\"))");
   ASSERT_TRUE(outcome.analyzed.plan) << outcome.error;
   EXPECT_EQ(outcome.analyzed.context->resultColumnCollations[0].collation, CollateInfo::normalizedName("C"));
}

TEST_F(FileTableAnalysis, TheBindingIsNamedAfterTheFileAndAnAliasRenamesIt) {
   struct Case {
      const char* query;
      const char* error;
   };
   // The name of the binding drops the directory and ends at the first dot: 'dir/sales.2020.csv'
   // is bound as sales, not as sales.2020. An alias takes the place of that name, so the old one
   // is unknown afterwards. A path that ends in a slash leaves no file name, and its columns can
   // still be reached unqualified.
   const Case cases[] = {
      {"SELECT report.a FROM 'report' (SCHEMA (a int))", ""},
      {"SELECT sales.a FROM 'dir/sales.2020.csv' (SCHEMA (a int))", ""},
      {"SELECT f.a FROM 'dir/sales.csv' (SCHEMA (a int)) AS f", ""},
      {"SELECT sales.a FROM 'dir/sales.csv' (SCHEMA (a int)) AS f", "42601 unknown table 'sales'"},
      {"SELECT a FROM 'dir/' (SCHEMA (a int))", ""},
   };
   for (const Case& c : cases) EXPECT_EQ(analyze(c.query).error, c.error) << c.query;
}

TEST_F(FileTableAnalysis, RefusalsCarryTheirStates) {
   struct Case {
      const char* query;
      const char* error;
   };
   // Each query is meant to break one rule, and where it breaks two, the expected text fixes which
   // is looked at first. Empty parentheses count as no options, so 'in' is still text. A path is
   // quoted in the message as written, without the root. NOT NULL given twice is refused like a
   // contradiction. Format names are matched by case: the quoted 'CSV' is not csv.
   const Case cases[] = {
      {"SELECT * FROM ''", "42601 file name must be non-empty"},
      {"SELECT * FROM 'in.csv' (CSV)", "42601 File table references of type csv cannot have its schema inferred. Please specify schema explicitly."},
      {"SELECT * FROM 'in' ()", "42601 File table references of type text cannot have its schema inferred. Please specify schema explicitly."},
      {"SELECT * FROM '/etc/in.csv' (SCHEMA (a int))", "58P01 The file \"/etc/in.csv\" is inaccessible or the file path is not whitelisted."},
      {"SELECT * FROM 'nofolder/in.csv' (SCHEMA (a int))",
         "58P01 The file \"nofolder/in.csv\" is inaccessible or the file path is not whitelisted."},
      // A repeated name is refused before the second definition's constraints are looked at.
      {"SELECT * FROM 'in.csv' (SCHEMA (a int, a text PRIMARY KEY))", "42601 duplicate columns 'a'"},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int NULL NOT NULL))", "42601 conflicting NULL/NOT NULL declarations for column \"a\""},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int NOT NULL NOT NULL))", "42601 conflicting NULL/NOT NULL declarations for column \"a\""},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int COLLATE \"C\"))", "42601 COLLATE not supported for data type 'int'"},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int PRIMARY KEY))", "42601 only NOT NULL constraints are allowed for raw file scanning"},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int UNIQUE))", "42601 only NOT NULL constraints are allowed for raw file scanning"},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int CHECK (a > 0)))", "42601 only NOT NULL constraints are allowed for raw file scanning"},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int DEFAULT 1))", "0A000 default values not implemented yet"},
      {"SELECT * FROM 'in.csv' (SCHEMA LIKE nosuch)", "42P01 table \"nosuch\" does not exist"},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int) WITH (FORMAT csv, FORCE_NULL (z)))", "42601 unknown column 'z'"},
      {"SELECT * FROM 'in.csv' (SCHEMA (a int) WITH (FORMAT 'CSV'))", "42601 format 'CSV' not recognized"},
   };
   for (const Case& c : cases) EXPECT_EQ(analyze(c.query).error, c.error) << c.query;
}

TEST_F(FileTableAnalysis, OnlyASuperuserMayReadFilesAndTheRoleIsLookedAtFirst) {
   // The new role lacks the superuser's privileges. The second and third queries have further
   // faults, an empty name and a path outside the root, which would give 42601 and 58P01. That all
   // three report 42501 shows that the role is checked before the name or the path.
   actAsNewRole("clerk");
   for (const char* query : {"SELECT * FROM 'in.csv' (SCHEMA (a int))", "SELECT * FROM ''", "SELECT * FROM '/etc/in.csv'"})
      EXPECT_EQ(analyze(query).error, "42501 accessing files requires superuser privileges") << query;
}

}
}
