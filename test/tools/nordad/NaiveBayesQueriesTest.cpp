// The naive Bayes table functions train and confusionmatrix over a served nordad: model rows checked against a
// reference computed here from the same rows (counts, means and sample standard deviations, NULLs left out of an
// attribute's statistics), interpreted and in machine code and over a parallel input of many rows, the feature gate
// of a default server, and the refusals of bad calls with their states and messages.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> enabled = {"--allow-experimental", "--experimental-machine-learning-functions=true"};

// A labelled row; a NaN attribute stands for NULL.
struct Sample {
   std::string label;
   int32_t a;
   double b;
};

const std::vector<Sample> samples = {
   {"x", 1, 2.0}, {"x", 3, 4.0}, {"x", 5, 9.0}, {"x", 7, NAN}, {"y", 10, 1.0}, {"y", 14, 1.5}, {"z", 4, 0.25},
};

std::string sqlOf(double value) {
   if (std::isnan(value)) return "NULL";
   std::ostringstream out;
   out.precision(17);
   out << value;
   return out.str();
}

std::vector<std::string> schemaOf(const std::vector<Sample>& rows) {
   std::string insert = "INSERT INTO s VALUES ";
   for (size_t i = 0; i < rows.size(); ++i)
      insert += (i ? ", ('" : "('") + rows[i].label + "', " + std::to_string(rows[i].a) + ", " + sqlOf(rows[i].b) + ")";
   return {"CREATE TABLE s (class text, a integer, b double precision)", insert};
}

// The model row of one class, computed the plain way: two passes, NULLs skipped, no standard deviation below two
// values.
struct ModelRow {
   int64_t prior = 1;
   double meanA = NAN, meanB = NAN, stddevA = NAN, stddevB = NAN;
};

std::pair<double, double> meanAndStddev(const std::vector<double>& values) {
   if (values.empty()) return {NAN, NAN};
   double sum = 0;
   for (double v : values) sum += v;
   double mean = sum / static_cast<double>(values.size());
   if (values.size() < 2) return {mean, NAN};
   double squares = 0;
   for (double v : values) squares += (v - mean) * (v - mean);
   return {mean, std::sqrt(squares / static_cast<double>(values.size() - 1))};
}

std::map<std::string, ModelRow> referenceModel(const std::vector<Sample>& rows) {
   std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> values;
   std::map<std::string, ModelRow> model;
   for (const Sample& row : rows) {
      ++model[row.label].prior;
      values[row.label].first.push_back(row.a);
      if (!std::isnan(row.b)) values[row.label].second.push_back(row.b);
   }
   for (auto& [label, row] : model) {
      std::tie(row.meanA, row.stddevA) = meanAndStddev(values[label].first);
      std::tie(row.meanB, row.stddevB) = meanAndStddev(values[label].second);
   }
   return model;
}

// Per class: the prior, then for each statistic whether it matches the reference (t), or is NULL as expected (n).
// The statistics of the integer attribute a are numerics of four decimals, those of b doubles.
std::string modelCheck(const std::string& call, const std::map<std::string, ModelRow>& model) {
   auto close = [](const char* column, double expected) {
      if (std::isnan(expected)) return std::string("CASE WHEN ") + column + " IS NULL THEN 'n' END";
      const std::string tolerance = column[std::string_view(column).size() - 1] == 'a' ? "0.00005" : "1e-9 * (1 + abs(" + sqlOf(expected) + "))";
      return std::string("(abs(") + column + " - " + sqlOf(expected) + ") <= " + tolerance + ")::text";
   };
   std::string query;
   for (const auto& [label, row] : model) {
      if (!query.empty()) query += " UNION ALL ";
      query += "SELECT class, prior, " + close("mean_a", row.meanA) + ", " + close("mean_b", row.meanB) + ", " + close("stddev_a", row.stddevA) +
               ", " + close("stddev_b", row.stddevB) + " FROM " + call + " WHERE class = '" + label + "'";
   }
   return query + " ORDER BY 1";
}

std::string expectedCheck(const std::map<std::string, ModelRow>& model) {
   std::string answer;
   auto mark = [](double expected) { return std::isnan(expected) ? "n" : "true"; };
   for (const auto& [label, row] : model)
      answer += label + "|" + std::to_string(row.prior) + "|" + mark(row.meanA) + "|" + mark(row.meanB) + "|" + mark(row.stddevA) + "|" +
                mark(row.stddevB) + "\n";
   return answer;
}

// The state and the message of a refused statement.
std::string refusalOf(PgConnection& connection, const std::string& statement) {
   PgResult result(PQexec(connection.connection, statement.c_str()));
   return result.sqlstate() + " " + result.message();
}

class NaiveBayesQueries : public testing::TestWithParam<const char*> {
   protected:
   void SetUp() override {
      std::vector<std::string> arguments = enabled;
      if (*GetParam()) arguments.push_back(GetParam());
      nordad.emplace(arguments);
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
      ASSERT_EQ(answerOf(nordad->connectionInfo(), schemaOf(samples)), "");
   }
   std::string answer(const std::string& statement) { return answerOf(nordad->connectionInfo(), {statement}); }

   std::optional<ServedNordad> nordad;
};

TEST(NaiveBayesGate, ADefaultServerRefusesTheFunctions) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), schemaOf(samples)), "");
   PgConnection connection(nordad.connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   // Refused before the arguments are looked at.
   for (const char* statement : {"SELECT * FROM train(method => 'naivebayes', input => TABLE(s))", "SELECT * FROM train(method => 'svm')",
           "SELECT * FROM confusionmatrix(input => TABLE(s))", "SELECT * FROM confusionmatrix()"})
      EXPECT_EQ(refusalOf(connection, statement), "0A000 Machine learning functions are disabled.") << statement;
}

TEST_P(NaiveBayesQueries, TrainingGivesEachClassItsPriorMeansAndDeviations) {
   const std::string expected = expectedCheck(referenceModel(samples));
   for (const std::string call : {
           "train(method => 'naivebayes', input => TABLE(s))",
           "train('NaiveBayes', TABLE(s))",
           "train(method => 'NAIVEBAYES', input => TABLE(SELECT b, a, class FROM s), class => class)",
           "train(method => 'naivebayes', input => TABLE(SELECT a, b, class AS label FROM s), class => λ(r) r.label)",
        })
      EXPECT_EQ(answer(modelCheck(call, referenceModel(samples))), expected) << call;
   // The star gives the class, the prior, the means and then the deviations; those of integers are numerics.
   EXPECT_EQ(answer("SELECT * FROM train(method => 'naivebayes', input => TABLE(SELECT a, class, a * 2 AS c FROM s WHERE class = 'x' AND a < 7))"),
      "x|4|3.0000|6.0000|2.0000|4.0000\n");
   EXPECT_EQ(answer("SELECT pg_typeof(prior), pg_typeof(mean_b), pg_typeof(stddev_b) FROM train(method => 'naivebayes', input => TABLE(s)) LIMIT 1"),
      "bigint|double precision|double precision\n");
   // A NULL class is a class of its own; an empty input has no classes.
   EXPECT_EQ(answer("SELECT class IS NULL, prior FROM train(method => 'naivebayes', input => TABLE(SELECT NULLIF(class, 'z') AS class, a FROM s)) "
                    "ORDER BY class NULLS FIRST"),
      "t|2\nf|5\nf|3\n");
   EXPECT_EQ(answer("SELECT count(*) FROM train(method => 'naivebayes', input => TABLE(SELECT * FROM s WHERE a < 0))"), "0\n");
   // The class may be of any type.
   EXPECT_EQ(answer("SELECT class, prior FROM train(method => 'naivebayes', input => TABLE(SELECT a > 4 AS class, b FROM s)) ORDER BY class"),
      "f|4\nt|5\n");
}

TEST_P(NaiveBayesQueries, TheConfusionMatrixCountsEachPairOfClasses) {
   const std::vector<std::pair<std::string, std::string>> outcomes = {
      {"x", "x"}, {"x", "x"}, {"x", "y"}, {"y", "y"}, {"y", "x"}, {"y", "x"}, {"z", "y"}, {"x", "x"},
   };
   std::string values;
   std::map<std::pair<std::string, std::string>, int> counts;
   for (const auto& [truth, prediction] : outcomes) {
      values += (values.empty() ? "('" : ", ('") + truth + "', '" + prediction + "', 0)";
      ++counts[{truth, prediction}];
   }
   std::string expected;
   for (const auto& [pair, count] : counts) expected += pair.first + "|" + pair.second + "|" + std::to_string(count) + "\n";
   ASSERT_EQ(answer("CREATE TABLE outcomes AS SELECT * FROM (VALUES " + values + ") v(class, prediction, other)"), "");
   EXPECT_EQ(answer("SELECT * FROM confusionmatrix(input => TABLE(outcomes)) ORDER BY 1, 2"), expected);
   EXPECT_EQ(answer("SELECT class, prediction, count FROM confusionmatrix(TABLE(SELECT prediction, class FROM outcomes)) ORDER BY 1, 2"), expected);
   EXPECT_EQ(answer("SELECT pg_typeof(count) FROM confusionmatrix(TABLE(outcomes)) LIMIT 1"), "bigint\n");
   EXPECT_EQ(answer("SELECT class IS NULL, prediction, count FROM confusionmatrix(TABLE(SELECT NULLIF(class, 'z') AS class, prediction FROM outcomes)) "
                    "WHERE class IS NULL"),
      "t|y|1\n");
}

TEST_P(NaiveBayesQueries, ManyRowsOfAParallelInput) {
   ASSERT_EQ(answer("CREATE TABLE many AS SELECT (i % 3)::text AS class, i % 11 AS a, ((i % 7) * 0.5)::double precision AS b FROM generate_series(1, 200000) i"), "");
   std::vector<Sample> rows;
   for (int32_t i = 1; i <= 200000; ++i) rows.push_back({std::to_string(i % 3), i % 11, (i % 7) * 0.5});
   const std::map<std::string, ModelRow> model = referenceModel(rows);
   EXPECT_EQ(answer(modelCheck("train(method => 'naivebayes', input => TABLE(many))", model)), expectedCheck(model));
   EXPECT_EQ(answer("SELECT sum(count), count(*) FROM confusionmatrix(TABLE(SELECT class, (a % 2)::text AS prediction FROM many))"), "200000|6\n");
}

INSTANTIATE_TEST_SUITE_P(Interpreted, NaiveBayesQueries, testing::Values(""));
INSTANTIATE_TEST_SUITE_P(MachineCode, NaiveBayesQueries, testing::Values("--initial-compilation-mode=o"));

TEST(NaiveBayesRefusals, BadCallsAreRefusedWithTheirMessages) {
   ServedNordad nordad(enabled);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), schemaOf(samples)), "");
   struct Refusal {
      const char* call;
      const char* message;
   };
   const std::vector<Refusal> refusals = {
      {"train(method => 'svm', input => TABLE(s))", "'train' classifier 'svm' unknown"},
      {"train(method => 'Naive Bayes', input => TABLE(s))", "'train' classifier 'naive bayes' unknown"},
      // A number converts to text, and is no classifier.
      {"train(method => 42, input => TABLE(s))", "'train' classifier '42' unknown"},
      {"train(method => NULL::text, input => TABLE(s))", "'train' requires a text argument for parameter 'method'"},
      {"s q, train(method => q.class, input => TABLE(s))", "'train' requires a text argument for parameter 'method'"},
      {"train(method => 'naivebayes', input => TABLE(SELECT class, a, 'w' AS w FROM s))", "'train' requires all non-class inputs to be of numerical type"},
      {"train(method => 'naivebayes', input => TABLE(SELECT a, b FROM s))", "unknown column 'class'"},
      {"train(method => 'naivebayes', input => TABLE(SELECT class, a, class AS class FROM s))", "'class' is ambiguous"},
      {"train(method => 'naivebayes', input => TABLE(s), class => λ(r) r.class || 'x')", "'train' only one class column allowed"},
      {"train(method => 'naivebayes', input => TABLE(s), class => λ(r) (r.class, r.a))", "'train' only one class column allowed"},
      {"train(method => 'naivebayes', input => TABLE(s), class => λ(r) 1)", "'train' only one class column allowed"},
      {"train(method => 'naivebayes', input => TABLE(s), class => λ(r, q) r.class)", "too many lambda parameters in argument 'class' in call to 'train'"},
      {"train(method => 'naivebayes')", "required arguments 'input' not specified in call to 'train'"},
      {"train(method => 'naivebayes', input => s)", "table argument required for argument 'input' in call to 'train'"},
      {"confusionmatrix(input => TABLE(SELECT class FROM s))", "unknown column 'prediction'"},
      {"confusionmatrix(input => TABLE(SELECT a AS prediction FROM s))", "unknown column 'class'"},
      {"confusionmatrix(input => TABLE(s), extra => 1)", "unknown named argument 'extra' in call to 'confusionmatrix'"},
   };
   PgConnection connection(nordad.connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   // A grouping key needs one collation: a class or prediction column whose collations conflict has none, though
   // the column itself can be read.
   EXPECT_EQ(answerOf(nordad.connectionInfo(),
                {"SELECT count(p || q) FROM (SELECT class COLLATE \"C\" AS p, class COLLATE \"POSIX\" AS q FROM s) c"}),
      "7\n");
   for (const char* statement : {"SELECT * FROM train(method => 'naivebayes', input => TABLE(SELECT p || q AS class, a FROM (SELECT class COLLATE \"C\" AS p, class COLLATE \"POSIX\" AS q, a FROM s) c))",
           "SELECT * FROM confusionmatrix(TABLE(SELECT p AS class, p || q AS prediction FROM (SELECT class COLLATE \"C\" AS p, class COLLATE \"POSIX\" AS q FROM s) c))"})
      EXPECT_EQ(refusalOf(connection, statement), "42P21 collation mismatch, use COLLATE statements to resolve") << statement;
   for (const Refusal& refusal : refusals) {
      const std::string statement = std::string("SELECT * FROM ") + refusal.call;
      EXPECT_EQ(refusalOf(connection, statement), std::string("42601 ") + refusal.message) << statement;
   }
}

}
}
