// Tests of the six format scans: their plan form through the writer and reader, the defaults of
// their reading form, the keys a plan must give, their equivalence, and the extract scan's domain
// choice and lambda-restriction cost test.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/operator/ApacheArrowScan.hpp"
#include "cts/algebra/operator/BinaryScan.hpp"
#include "cts/algebra/operator/CSVScan.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/ParquetScan.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/algebra/operator/RCFileScan.hpp"
#include "cts/algebra/operator/RVXScan.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra {
namespace {

using test::integerType;
using test::textType;

// Builds the column list for a new scan with a null IU in each entry: two types give "c0" and
// "c1". The tests dereference getValues()[i].iu on the finished scan, so the scan's constructor
// has to supply the IUs, and two scans built from equal lists still have different IUs.
std::vector<ValueColumn> columns(std::vector<Type> types) {
   std::vector<ValueColumn> result;
   for (size_t i = 0; i < types.size(); ++i) result.push_back(ValueColumn{nullptr, "c" + std::to_string(i), types[i]});
   return result;
}

// Each call makes a source of its own, because a scan takes ownership of it. The default path is
// fixed so that two scans built without naming a path read the same file, which the equivalence
// tests need.
std::unique_ptr<ExternalFormatSource> file(std::string path = "/data/t") { return std::make_unique<FileSource>(std::move(path), false, 0); }

// The reader is gone once this returns, while the tests go on using the plan, so the operator tree
// has to stand without it.
std::unique_ptr<Operator> read(const std::string& plan) {
   PlanReader reader(nullptr);
   return reader.readPlan(plan);
}

// The JSON error's text, or "" when the plan reads.
std::string readError(const std::string& plan) {
   // Only a JSONException counts as a reading error here. Another exception type leaves this
   // function and fails the test instead of being compared with an expected message.
   try {
      read(plan);
   } catch (const JSONException& e) {
      // The text is copied into the returned string before the exception object ends.
      return e.what();
   }
   // An empty result means success, so a caller must check for a non-empty text before it searches
   // for a message: searching for "" succeeds in any string.
   return "";
}

// The defaults describe one fixed scan, an integer and a text column over /data/t, so a test can
// name just the argument it varies. Two calls with equal arguments give separate scans with
// separate IUs, which makes them a fair pair for the equivalence mapping.
std::unique_ptr<CSVScan> csvScan(CSVOptions options = CSVOptions(), std::string path = "/data/t", std::vector<Type> types = {integerType, textType}) {
   return std::make_unique<CSVScan>("t", columns(std::move(types)), ExternalTableStatistics(), std::vector<uint32_t>{}, file(std::move(path)), std::move(options));
}

// A default argument is evaluated anew at each call, so each scan made without a source owns a
// fresh FileSource although the parameter is a move-only pointer.
std::unique_ptr<RVXScan> rvxScan(RVXOptions options, std::vector<Type> types = {integerType}, std::unique_ptr<ExternalFormatSource> source = file("/data/t.rvx")) {
   return std::make_unique<RVXScan>("t", columns(std::move(types)), ExternalTableStatistics(), std::vector<uint32_t>{}, std::move(source), std::move(options),
                                    nullptr);
}

// The last two numbers are the offset and then the limit, so this is offset 0 and limit -1. The
// plan text has them the other way round, "limit": -1 before "offset": 0. The domain tests start
// from these values and change one at a time.
RVXOptions extractOptions() { return RVXOptions{false, "Extract", "Extract", false, false, 0, -1}; }

// The first key of the object after the shared part, to see the format's own keys in order.
size_t keyAt(const std::string& written, const char* key) { return written.find(std::string("\"") + key + "\": "); }

class ExternalFormatScansTest : public testing::Test {
   protected:
   // gtest calls SetUp before each test on the thread that then runs the test body, so the mark is
   // set on the right thread before any plan is read or optimized.
   void SetUp() override { Thread::markStackBase(); }
};

// Comparing the whole text pins the key order, the spacing and the defaults together: statistics
// that are not valid still write a cardinality of 10000, and sanitize is written as the text
// "false" while header is a JSON boolean. A change to any of these changes the plan format.
TEST_F(ExternalFormatScansTest, ACSVScanWritesTheSharedPartThenItsOptions) {
   CSVOptions options;
   options.setCsvDefaults();
   auto scan = std::make_unique<CSVScan>("t", columns({integerType}), ExternalTableStatistics(), std::vector<uint32_t>{}, file("/data/t.csv"), options);
   EXPECT_EQ(test::planText(*scan),
             "{\n"
             "  \"operator\": \"csvscan\",\n"
             "  \"operatorId\": 1,\n"
             "  \"values\": [{\"name\": \"c0\", \"type\": [\"Integer\"], \"iu\": [\"v\", [\"Integer\"]]}],\n"
             "  \"externalTableName\": \"t\",\n"
             "  \"source\": {\"kind\": \"file\", \"from\": \"/data/t.csv\", \"openShareWrite\": false, \"offset\": 0},\n"
             "  \"statistics\": {\"valid\": false, \"timestamp\": 0, \"cardinality\": 10000, \"columns\": []},\n"
             "  \"primaryKey\": [],\n"
             "  \"options\": {\"sanitize\": \"false\", \"options\": [], \"format\": \"csv\", \"delimiter\": \",\", \"null\": \"\", \"quote\": \"\\\"\", "
             "\"escape\": \"\\\"\", \"header\": false, \"fileOrder\": false}\n"
             "}\n");
}

// Each format is built, written, read and written again, and the two texts must agree. That alone
// would miss a field which the writer leaves out and the reader fills with a default, since both
// texts would then lack it, so sameOwnData also looks at the format's own fields in the copy.
TEST_F(ExternalFormatScansTest, EveryFormatRoundTripsThroughThePlanWriterAndReader) {
   // The flags are set to true and the column options differ between the two columns, so a lost
   // key or swapped columns would show in the comparison of the options.
   CSVOptions csv;
   csv.header = true;
   csv.columnOptions = {{true, false, false}, {false, false, true}};
   csv.fileOrder = true;
   // The factory returns a fresh value per call, with one column entry flagged true and one false.
   // The CSV and Arrow cases use it, and the other four take default statistics, so both states of
   // the valid flag pass through the plan.
   auto statistics = [] {
      ExternalTableStatistics s;
      s.valid = true;
      s.cardinality = 40;
      s.columns = {{true, 40}, {false, 3}};
      return s;
   };
   // The table holds factories and not scans, because the elements of a const array could not give
   // up a move-only pointer. Returning the base pointer lets the lambdas for six different scan
   // classes share one function type.
   struct Case {
      std::function<std::unique_ptr<ExternalFormatScan>()> make;
      OperatorKind kind;
      const char* name;
      std::function<void(const Operator& original, const Operator& back)> sameOwnData;
   };
   auto types = [] { return columns({integerType, textType}); };
   const Case cases[] = {
      {[&] { return std::make_unique<CSVScan>("t", types(), statistics(), std::vector<uint32_t>{0}, file(), csv); }, OperatorKind::CSVScan, "csvscan",
       [](const Operator& a, const Operator& b) { EXPECT_EQ(static_cast<const CSVScan&>(a).getOptions(), static_cast<const CSVScan&>(b).getOptions()); }},
      {[&] { return std::make_unique<ApacheArrowScan>("t", types(), statistics(), std::vector<uint32_t>{}, file(), ApacheArrowOptions{true}); },
       OperatorKind::ApacheArrowScan, "apachearrowscan", [](const Operator&, const Operator& b) { EXPECT_TRUE(static_cast<const ApacheArrowScan&>(b).getOptions().sanitize); }},
      {[&] { return std::make_unique<ParquetScan>("t", types(), ExternalTableStatistics(), std::vector<uint32_t>{}, file(), ParquetOptions{true}, nullptr); },
       OperatorKind::ParquetScan, "parquetscan", [](const Operator&, const Operator& b) { EXPECT_TRUE(static_cast<const ParquetScan&>(b).getOptions().sanitize); }},
      {[&] { return std::make_unique<BinaryScan>("t", types(), ExternalTableStatistics(), std::vector<uint32_t>{}, std::make_unique<StdinSource>(2), true, BinaryOptions{true}); },
       OperatorKind::BinaryScan, "binaryscan",
       [](const Operator&, const Operator& b) {
          // This case reads from standard input while the other five read a file, so the later
          // comparison of the source kinds covers both kinds.
          EXPECT_TRUE(static_cast<const BinaryScan&>(b).isNordaBinary());
          EXPECT_TRUE(static_cast<const BinaryScan&>(b).getOptions().sanitize);
       }},
      {[&] { return std::make_unique<RCFileScan>("t", types(), ExternalTableStatistics(), std::vector<uint32_t>{}, file(), true); }, OperatorKind::RCFileScan,
       "rcfilescan", [](const Operator&, const Operator& b) { EXPECT_TRUE(static_cast<const RCFileScan&>(b).isTextSerDe()); }},
      {[&] { return std::make_unique<RVXScan>("t", types(), ExternalTableStatistics(), std::vector<uint32_t>{}, file(), RVXOptions{true, "s", "t", true, true, 2, 9}, nullptr); },
       OperatorKind::RVXScan, "rvxscan",
       [](const Operator&, const Operator& b) {
          // The scanOnce flag gets its own check after the comparison of all options, so the test
          // doesn't depend on whether that comparison looks at the flag. Two extract scans that
          // differ only in scanOnce count as equivalent.
          EXPECT_EQ(static_cast<const RVXScan&>(b).getOptions(), (RVXOptions{true, "s", "t", true, true, 2, 9}));
          EXPECT_TRUE(static_cast<const RVXScan&>(b).getOptions().scanOnce);
       }},
   };
   for (const Case& c : cases) {
      auto scan = c.make();
      // The residual is added after construction because it must refer to the scan's own IU, which
      // exists only then. Column 0 is the integer one, so comparing it with 3 is well typed.
      scan->addResidual(std::make_unique<Comparison>(test::ref(*scan->getValues()[0].iu), test::number(3), Comparison::Mode::Less, nullptr));
      EXPECT_EQ(scan->getKind(), c.kind);
      std::string written = test::planText(*scan);
      EXPECT_NE(written.find(std::string("\"operator\": \"") + c.name + "\""), std::string::npos) << written;
      auto back = read(written);
      // This has to be an ASSERT: the casts below and in sameOwnData are static, so going on with
      // an operator of another kind would be undefined behaviour. A failure here also ends the
      // loop for the remaining formats.
      ASSERT_EQ(back->getKind(), c.kind) << written;
      // The copy has IU objects of its own, so equal texts also show that the names written for
      // IUs don't depend on the objects' identity.
      EXPECT_EQ(test::planText(*back), written);
      c.sameOwnData(*scan, *back);
      auto& copy = static_cast<const ExternalFormatScan&>(*back);
      EXPECT_EQ(copy.getResiduals().size(), 1u) << c.name;
      EXPECT_EQ(copy.getSource()->getKind(), scan->getSource()->getKind()) << c.name;
      EXPECT_EQ(copy.getStatistics().valid, scan->getStatistics().valid) << c.name;
      EXPECT_EQ(copy.getPrimaryKey(), scan->getPrimaryKey()) << c.name;
   }
}

// The binary scan writes its flag between the primary key and the options, the RCFile scan has no
// options object at all, and the extract scan writes mightScanDomain beside the options and not
// inside them. The searches for the exact text also prove the presence of the right-hand keys that
// the order checks rely on.
TEST_F(ExternalFormatScansTest, EachFormatWritesItsOwnKeysInItsOrder) {
   auto binary = std::make_unique<BinaryScan>("t", columns({integerType}), ExternalTableStatistics(), std::vector<uint32_t>{}, file(), false, BinaryOptions{});
   std::string written = test::planText(*binary);
   EXPECT_LT(keyAt(written, "primaryKey"), keyAt(written, "nordabinary"));
   EXPECT_LT(keyAt(written, "nordabinary"), keyAt(written, "options")) << written;
   EXPECT_NE(written.find(R"("options": {"sanitize": "false"})"), std::string::npos) << written;

   auto rcfile = std::make_unique<RCFileScan>("t", columns({integerType}), ExternalTableStatistics(), std::vector<uint32_t>{}, file(), false);
   written = test::planText(*rcfile);
   EXPECT_EQ(keyAt(written, "options"), std::string::npos) << written;
   EXPECT_NE(written.find(R"("textserde": false)"), std::string::npos) << written;

   written = test::planText(*rvxScan(extractOptions()));
   EXPECT_NE(written.find(R"("options": {"sanitize": "false", "schema": "Extract", "table": "Extract", "omitNumberOfRecords": false, "scanOnce": false, "limit": -1, "offset": 0},)"),
             std::string::npos)
      << written;
   EXPECT_LT(keyAt(written, "options"), keyAt(written, "mightScanDomain"));
   EXPECT_NE(written.find(R"("mightScanDomain": false)"), std::string::npos) << written;
}

// The head of a plan object holding every key the shared part needs.
std::string planOf(const char* name, const std::string& ownKeys) {
   // The object leaves out operatorId, statistics, primaryKey and residuals, and the plans below
   // still read, so the reader treats these as optional. The comma is added only when there are
   // own keys: with "" a trailing comma would give a syntax error in place of the missing-key
   // error that the cases expect.
   return std::string(R"({"operator": ")") + name +
          R"(", "values": [{"name": "a", "type": ["Integer"], "iu": ["a", ["Integer"]]}], "externalTableName": "t", "source": {"kind": "file", "from": "/f", "openShareWrite": false, "offset": 0})" +
          (ownKeys.empty() ? "" : ", ") + ownKeys + "}";
}

TEST_F(ExternalFormatScansTest, ReadingStartsFromTheReadingDefaultsAndNeedsTheFormatsKeys) {
   auto csv = read(planOf("csvscan", R"("options": {"sanitize": "true", "options": [], "format": "csv", "delimiter": ";", "null": "", "quote": "", "escape": "", "header": true})"));
   const CSVOptions& options = static_cast<const CSVScan&>(*csv).getOptions();
   EXPECT_TRUE(options.sanitize);
   EXPECT_FALSE(options.fileOrder) << "absent";
   EXPECT_EQ(options.delimiter, ';');
   // An empty quote text is read as the zero character, so the option is a single character with
   // '\0' for the empty text.
   EXPECT_EQ(options.quote, '\0');

   auto rvx = read(planOf("rvxscan", R"("options": {"sanitize": "false", "schema": "s", "table": "t", "omitNumberOfRecords": false, "limit": 4, "offset": 1})"));
   // The reference points into the operator owned by rvx, which has to stay alive for the checks
   // below.
   auto& extract = static_cast<const RVXScan&>(*rvx);
   EXPECT_FALSE(extract.getMightScanDomain()) << "absent";
   EXPECT_FALSE(extract.getOptions().scanOnce) << "absent";
   EXPECT_FALSE(extract.allowsLambdaRestrictions()) << "a scan read from a plan adds no lambda restrictions";
   EXPECT_TRUE(static_cast<const RVXScan&>(*read(planOf("rvxscan", R"("options": {"sanitize": "false", "schema": "s", "table": "t", "omitNumberOfRecords": false, "limit": 4, "offset": 1}, "mightScanDomain": true)")))
                  .getMightScanDomain());

   // A residual refers to a value's IU, which the reader takes first, whatever the keys' order.
   auto filtered = read(planOf("binaryscan", R"("residuals": [{"expression": "iuref", "iu": "a"}], "nordabinary": true, "options": {"sanitize": "false"})"));
   // The ASSERT guards nothing further down but proves the lookup of "a": the residual stands
   // before the format's own keys here, and it can be resolved only if the values have been read
   // by then.
   ASSERT_EQ(static_cast<const BinaryScan&>(*filtered).getResiduals().size(), 1u);

   struct Case {
      const char* name;
      std::string ownKeys;
      const char* message;
   };
   // Each row breaks one thing in an otherwise complete plan, so the message can come from that
   // one key. The row with the empty message accepts any wording and asserts only that reading
   // fails.
   const Case cases[] = {
      {"csvscan", "", "The required key 'options' is missing"},
      {"apachearrowscan", "", "The required key 'options' is missing"},
      // A JSON boolean is not the flag's text: the node's type error.
      {"parquetscan", R"("options": {"sanitize": true})", ""},
      {"binaryscan", R"("options": {"sanitize": "false"})", "The required key 'nordabinary' is missing"},
      {"binaryscan", R"("nordabinary": true)", "The required key 'options' is missing"},
      {"rcfilescan", "", "The required key 'textserde' is missing"},
      {"rvxscan", R"("mightScanDomain": true)", "The required key 'options' is missing"},
      {"apachearrowscan", R"("options": {"sanitize": "yes"})", "unknown enum value 'yes'"},
      {"csvscan", R"("options": {"sanitize": "false", "options": [], "format": "xml", "delimiter": ",", "null": "", "quote": "", "escape": "", "header": true})",
       "unknown enum value 'xml'"},
      {"csvscan", R"("options": {"sanitize": "false", "options": [], "format": "csv", "delimiter": ",", "null": "", "quote": "", "escape": ""})",
       "The required key 'header' is missing"},
   };
   for (const Case& c : cases) {
      // Both checks are needed. For the row with an empty message the search finds position 0 in
      // any string, even in the "" of a plan that reads, so only the check for a non-empty error
      // can fail there.
      std::string error = readError(planOf(c.name, c.ownKeys));
      EXPECT_FALSE(error.empty()) << c.name << " " << c.ownKeys;
      EXPECT_NE(error.find(c.message), std::string::npos) << error << " for " << c.name << " " << c.ownKeys;
   }
}

TEST_F(ExternalFormatScansTest, ScansAreEquivalentOnlyOverTheSameFileWithTheSameOptions) {
   EquivalenceInfo info;
   auto base = csvScan();
   auto equal = csvScan();
   // A mapping leads from an IU of the scan it is called on to the IU of the other scan at the
   // same position. The check below takes the second column, so a mapping that sent all columns to
   // the first would be caught.
   auto mapping = base->establishEquivalenceMapping(*equal, info);
   ASSERT_TRUE(mapping);
   EXPECT_EQ(mapping->find(base->getValues()[1].iu.get()), equal->getValues()[1].iu.get());

   // Starts from the same default options as base and applies one change, so a refusal can be
   // traced to that option.
   auto changed = [](auto change) {
      CSVOptions options;
      change(options);
      return csvScan(options);
   };
   struct Case {
      const char* what;
      std::unique_ptr<Operator> other;
   };
   // Each row differs from base in one respect. The byte offset row keeps the path and uses 100 in
   // place of 0, since a scan that starts later in the same file gives other rows.
   Case cases[] = {
      {"fileOrder", changed([](CSVOptions& o) { o.fileOrder = true; })},
      {"one column's truncate", changed([](CSVOptions& o) { o.columnOptions = {{false, false, true}, {false, false, false}}; })},
      {"the null text", changed([](CSVOptions& o) { o.null = "NULL"; })},
      {"another path", csvScan(CSVOptions(), "/data/u")},
      {"another column list", csvScan(CSVOptions(), "/data/t", {integerType})},
      {"other column types", csvScan(CSVOptions(), "/data/t", {textType, textType})},
      {"another byte offset", std::make_unique<CSVScan>("t", columns({integerType, textType}), ExternalTableStatistics(), std::vector<uint32_t>{},
                                                        std::make_unique<FileSource>("/data/t", false, 100), CSVOptions())},
      {"another format", std::make_unique<RCFileScan>("t", columns({integerType, textType}), ExternalTableStatistics(), std::vector<uint32_t>{}, file(), true)},
      {"standard input", std::make_unique<CSVScan>("t", columns({integerType, textType}), ExternalTableStatistics(), std::vector<uint32_t>{},
                                                   std::make_unique<StdinSource>(2), CSVOptions())},
   };
   for (Case& c : cases) EXPECT_FALSE(base->establishEquivalenceMapping(*c.other, info)) << c.what;

   auto fromStdin = [] {
      return std::make_unique<CSVScan>("t", columns({integerType}), ExternalTableStatistics(), std::vector<uint32_t>{}, std::make_unique<StdinSource>(1), CSVOptions());
   };
   // The two scans have equal arguments and are still refused: standard input is a stream that is
   // used up by reading, so one read can't stand in for the other.
   EXPECT_FALSE(fromStdin()->establishEquivalenceMapping(*fromStdin(), info)) << "two reads of standard input";

   auto binary = [](bool own) {
      return std::make_unique<BinaryScan>("t", columns({integerType}), ExternalTableStatistics(), std::vector<uint32_t>{}, file(), own, BinaryOptions{});
   };
   // The positive check on two equal binary scans comes first, so the refusal after it can be put
   // down to the format flag alone.
   EXPECT_TRUE(binary(true)->establishEquivalenceMapping(*binary(true), info));
   EXPECT_FALSE(binary(true)->establishEquivalenceMapping(*binary(false), info)) << "the own and the PostgreSQL binary format";
}

TEST_F(ExternalFormatScansTest, ResidualsMatchInAnyOrder) {
   EquivalenceInfo info;
   // Each scan gets predicates over its own IU, a > 1 and a < 9, in one order or the other. They
   // can match only after the IUs of one scan have been translated to those of the other.
   auto predicates = [](ExternalFormatScan& scan, bool reversed) {
      const IU& a = *scan.getValues()[0].iu;
      std::unique_ptr<Expression> first = std::make_unique<Comparison>(test::ref(a), test::number(1), Comparison::Mode::Greater, nullptr);
      std::unique_ptr<Expression> second = std::make_unique<Comparison>(test::ref(a), test::number(9), Comparison::Mode::Less, nullptr);
      if (reversed) std::swap(first, second);
      scan.addResidual(std::move(first));
      scan.addResidual(std::move(second));
   };
   auto one = csvScan();
   auto other = csvScan();
   auto fewer = csvScan();
   predicates(*one, false);
   predicates(*other, true);
   EXPECT_TRUE(one->establishEquivalenceMapping(*other, info));
   // This scan holds a > 1 alone, which the first scan has too. A subset must not be enough,
   // because the scan without a < 9 returns more rows.
   fewer->addResidual(std::make_unique<Comparison>(test::ref(*fewer->getValues()[0].iu), test::number(1), Comparison::Mode::Greater, nullptr));
   EXPECT_FALSE(one->establishEquivalenceMapping(*fewer, info));
}

TEST_F(ExternalFormatScansTest, ExtractScansDifferingOnlyInScanOnceAreEquivalent) {
   EquivalenceInfo info;
   auto base = rvxScan(extractOptions());
   struct Case {
      const char* what;
      std::function<void(RVXOptions&)> change;
      bool equivalent;
   };
   const Case cases[] = {
      {"scanOnce", [](RVXOptions& o) { o.scanOnce = true; }, true},
      {"offset", [](RVXOptions& o) { o.offset = 1; }, false},
      {"limit", [](RVXOptions& o) { o.limit = 100; }, false},
      {"table", [](RVXOptions& o) { o.table = "Other"; }, false},
      {"omitNumberOfRecords", [](RVXOptions& o) { o.omitNumberOfRecords = true; }, false},
   };
   for (const Case& c : cases) {
      RVXOptions options = extractOptions();
      c.change(options);
      // The second scan is a temporary that dies at the end of this statement, so only the
      // presence of the mapping is looked at and none of its IU pointers is kept.
      EXPECT_EQ(base->establishEquivalenceMapping(*rvxScan(options), info).has_value(), c.equivalent) << c.what;
   }
   // The flag isn't a constructor argument of the scan, so the test sets it through a plan. The
   // second plan is the same apart from the missing key, which reads as false.
   auto domain = read(planOf("rvxscan", R"("options": {"sanitize": "false", "schema": "Extract", "table": "Extract", "omitNumberOfRecords": false, "limit": -1, "offset": 0}, "mightScanDomain": true)"));
   auto plain = read(planOf("rvxscan", R"("options": {"sanitize": "false", "schema": "Extract", "table": "Extract", "omitNumberOfRecords": false, "limit": -1, "offset": 0})"));
   EXPECT_FALSE(domain->establishEquivalenceMapping(*plain, info)) << "mightScanDomain";
}

// The extract scan after the physical pass, with its one needed column read above.
bool mightScanDomainAfterPhysicalPass(RVXOptions options, size_t needed, bool volatileResidual, bool duplicateInsensitive = true) {
   std::vector<Type> types(needed, integerType);
   // The scan sits in a base-class pointer because optimize takes the owning slot and may put
   // another operator into it. For that reason the result is fetched through the slot again at the
   // end and not through the earlier reference.
   std::unique_ptr<Operator> slot = rvxScan(std::move(options), types);
   auto& scan = static_cast<RVXScan&>(*slot);
   if (volatileResidual) scan.addResidual(test::volatileCall(Type(TypeTag::Bool, false)));
   IUSet required;
   // The references have to outlive the call of optimize, so that the columns have readers while
   // the pass runs. With needed set to 2, both columns are required and both are read.
   std::vector<std::unique_ptr<Expression>> users;
   for (auto& value : scan.getValues()) {
      required.insert(value.iu.get());
      users.push_back(test::ref(*value.iu));
   }
   OptimizerContext context(std::move(required));
   // The flag must be set before the context is moved into optimize. It says whether the operators
   // above can do without duplicates, which a scan of distinct values would drop.
   context.duplicateInsensitive = duplicateInsensitive;
   slot->optimize(OptimizerPass::ChoosePhysical, slot, std::move(context));
   return static_cast<RVXScan&>(*slot).getMightScanDomain();
}

TEST_F(ExternalFormatScansTest, AnExtractScanMayReadTheDomainOfItsOnlyColumn) {
   // This is the one combination that is accepted, and each later call changes a single condition
   // of it. An offset or a limit counts rows, so reading distinct values in place of rows would
   // change which values come out.
   EXPECT_TRUE(mightScanDomainAfterPhysicalPass(extractOptions(), 1, false));
   RVXOptions offset = extractOptions();
   offset.offset = 1;
   RVXOptions limit = extractOptions();
   limit.limit = 1000;
   EXPECT_FALSE(mightScanDomainAfterPhysicalPass(offset, 1, false)) << "offset";
   EXPECT_FALSE(mightScanDomainAfterPhysicalPass(limit, 1, false)) << "limit";
   EXPECT_FALSE(mightScanDomainAfterPhysicalPass(extractOptions(), 2, false)) << "two columns";
   EXPECT_FALSE(mightScanDomainAfterPhysicalPass(extractOptions(), 1, true)) << "a residual with side effects";
   EXPECT_FALSE(mightScanDomainAfterPhysicalPass(extractOptions(), 1, false, false)) << "duplicates matter";
   // The setting stays off until the end of the test body, so this check has to come last.
   test::ScopedSetting<bool> off(optimizeDomainQueries, false);
   EXPECT_FALSE(mightScanDomainAfterPhysicalPass(extractOptions(), 1, false)) << "optimize_domain_queries off";
}

TEST_F(ExternalFormatScansTest, LambdaRestrictionsAreAllowedAsTheSettingSaysAtCreation) {
   auto allowed = rvxScan(extractOptions());
   EXPECT_TRUE(allowed->allowsLambdaRestrictions());
   EXPECT_FALSE(allowed->allowsRestrictions());
   std::unique_ptr<RVXScan> refused;
   {
      // The inner block restores the setting before the check below, which is what shows that the
      // scan took the setting's value when it was built and doesn't look it up again.
      test::ScopedSetting<bool> off(optimizeRVXLambdaRestriction, false);
      refused = rvxScan(extractOptions());
   }
   EXPECT_FALSE(refused->allowsLambdaRestrictions()) << "switching the setting back on changes no existing scan";
}

TEST_F(ExternalFormatScansTest, ALambdaRestrictionMustCostLessThanEvaluatingEveryRow) {
   auto scan = rvxScan(extractOptions(), {textType, textType});
   IU& a = *scan->getValues()[0].iu;
   IU& b = *scan->getValues()[1].iu;
   auto onA = std::make_unique<Comparison>(test::ref(a), test::text("x"), Comparison::Mode::Equal, nullptr);
   double cost = estimateExpressionCost(*onA);
   // This must stop the test when it fails: the row formula below divides by cost - 8, which has
   // to be positive to give a usable threshold.
   ASSERT_GT(cost, 8) << "a string comparison costs more than a lookup";
   EXPECT_FALSE(scan->paysAsLambdaRestriction(*onA)) << "no distribution";

   // With d distinct values the lookup costs 4 up to 32768 values and 8 from 32769: choose the
   // rows so that only the cheaper lookup pays.
   auto rowsBetween = [&](double distinct) { return (distinct * cost / (cost - 4) + (distinct + 1) * cost / (cost - 8)) / 2; };
   // Evaluating once per distinct value plus a lookup per row pays when rows exceed distinct *
   // cost / (cost - lookup). If cost were 16, the thresholds would be about 43691 rows for 32768
   // values at 4 and 65538 rows for 32769 values at 8. The midpoint, about 54614, lies above the
   // first and below the second.
   a.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(32768));
   scan->setStoredCardinality(rowsBetween(32768));
   EXPECT_TRUE(scan->paysAsLambdaRestriction(*onA));
   a.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(32769));
   EXPECT_FALSE(scan->paysAsLambdaRestriction(*onA)) << "the lookup of the second size class";
   // With this many rows the work per distinct value hardly counts, and the dearer lookup still
   // costs less than the comparison because cost is above 8.
   scan->setStoredCardinality(1e12);
   EXPECT_TRUE(scan->paysAsLambdaRestriction(*onA));

   // Both columns get few distinct values while the row count stays at 1e12, so neither a missing
   // distribution nor the cost can explain the refusal of the two-column predicate.
   b.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10));
   a.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10));
   Comparison twoColumns(test::ref(a), test::ref(b), Comparison::Mode::Equal, nullptr);
   EXPECT_FALSE(scan->paysAsLambdaRestriction(twoColumns)) << "a predicate over two columns";
}

}
}
