// The naive Bayes table functions train, predict and confusionmatrix over a served nordad: model rows checked
// against a reference computed here from the same rows (counts, means and sample standard deviations, NULLs left out
// of an attribute's statistics), predicted classes against a plain classifier written here (ties, NULL features and
// deviations, values far from every mean, an empty model), interpreted and in machine code and over parallel
// inputs of many rows, the feature gate of a default server, and the refusals of bad calls with their states and
// messages.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// A model row as prediction reads it, NaN standing for NULL: the class, its prior and per attribute the mean and
// the standard deviation.
struct ClassRow {
   std::string label;
   double prior;
   std::vector<double> means;
   std::vector<double> deviations;
};

std::vector<ClassRow> classRowsOf(const std::map<std::string, ModelRow>& model) {
   // The statistics of the integer attribute reach the classifier as numerics of four decimals.
   auto fourDecimals = [](double value) { return std::round(value * 10000) / 10000; };
   std::vector<ClassRow> rows;
   for (const auto& [label, row] : model)
      rows.push_back({label, static_cast<double>(row.prior), {fourDecimals(row.meanA), row.meanB}, {fourDecimals(row.stddevA), row.stddevB}});
   return rows;
}

double normalDensity(double x, double mean, double deviation) {
   if (deviation == 0) return x == mean ? INFINITY : 0.0;
   return std::exp(-(x - mean) * (x - mean) / (2 * deviation * deviation)) / (std::sqrt(2 * M_PI) * deviation);
}

// The plain classifier: the class of the largest prior x product of densities, walking the rows in order and
// taking a row only when it is strictly more likely than the best so far (which starts at the first row with
// likelihood 0); a likelihood with a NULL never wins. No rows: NULL (empty text). orderDependent tells whether
// the answer rests on the rows' order: a tie at the top, or no row beating 0.
std::string classifyNaively(const std::vector<ClassRow>& model, const std::vector<double>& probe, bool& orderDependent) {
   orderDependent = false;
   if (model.empty()) return "";
   std::vector<double> likelihoods;
   size_t best = 0;
   double most = 0;
   for (size_t r = 0; r < model.size(); ++r) {
      double likelihood = model[r].prior;
      for (size_t i = 0; i < probe.size(); ++i) likelihood *= normalDensity(probe[i], model[r].means[i], model[r].deviations[i]);
      likelihoods.push_back(likelihood);
      if (!std::isnan(likelihood) && most < likelihood) {
         most = likelihood;
         best = r;
      }
   }
   orderDependent = most == 0 || std::count(likelihoods.begin(), likelihoods.end(), most) > 1;
   return model[best].label;
}

std::string float8Of(double value) { return sqlOf(value) + "::float8"; }

// The model rows as a table argument of the columns class, prior, mean_<name> and stddev_<name>, in their order.
std::string modelTable(const std::vector<ClassRow>& model, const std::vector<std::string>& attributes) {
   std::string values, columns = "class, prior";
   for (const std::string& name : attributes) columns += ", mean_" + name;
   for (const std::string& name : attributes) columns += ", stddev_" + name;
   for (const ClassRow& row : model) {
      values += (values.empty() ? "('" : ", ('") + row.label + "', " + float8Of(row.prior);
      for (double mean : row.means) values += ", " + float8Of(mean);
      for (double deviation : row.deviations) values += ", " + float8Of(deviation);
      values += ")";
   }
   return "TABLE(SELECT * FROM (VALUES " + values + ") m(" + columns + "))";
}

// The probe rows as a table argument of the columns id (their position) and the attributes.
std::string probeTable(const std::vector<std::vector<double>>& probes, const std::vector<std::string>& attributes) {
   std::string values, columns = "id";
   for (const std::string& name : attributes) columns += ", " + name;
   for (size_t id = 0; id < probes.size(); ++id) {
      values += (values.empty() ? "(" : ", (") + std::to_string(id);
      for (double value : probes[id]) values += ", " + float8Of(value);
      values += ")";
   }
   return "TABLE(SELECT * FROM (VALUES " + values + ") p(" + columns + "))";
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
           "SELECT * FROM confusionmatrix(input => TABLE(s))", "SELECT * FROM confusionmatrix()",
           "SELECT * FROM predict(method => 'naivebayes', probeset => TABLE(s), model => TABLE(s))", "SELECT * FROM predict(method => 'svm')"})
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

TEST_P(NaiveBayesQueries, PredictionPicksTheMostLikelyClassOfATrainedModel) {
   const std::vector<ClassRow> model = classRowsOf(referenceModel(samples));
   // Every probe row of the grid whose class does not rest on the order of the model's rows.
   std::string ids, expected;
   std::vector<std::vector<double>> probes;
   for (double a : {0.0, 2.0, 4.5, 6.0, 8.0, 11.0, 13.0, 16.0})
      for (double b : {0.5, 1.25, 2.0, 4.0, 8.0}) probes.push_back({a, b});
   for (size_t id = 0; id < probes.size(); ++id) {
      bool orderDependent = false;
      std::string label = classifyNaively(model, probes[id], orderDependent);
      if (orderDependent) continue;
      ids += (ids.empty() ? "" : ", ") + std::to_string(id);
      expected += std::to_string(id) + "|" + label + "\n";
   }
   ASSERT_GT(expected.size(), probes.size() * 2) << "the grid should be mostly decided";
   const std::string trained = "TABLE(SELECT * FROM train(method => 'naivebayes', input => TABLE(s)))";
   EXPECT_EQ(answer("SELECT id, prediction FROM predict(method => 'naivebayes', probeset => " + probeTable(probes, {"a", "b"}) + ", model => " + trained +
                    ") WHERE id IN (" + ids + ") ORDER BY id"),
      expected);
   // The probe rows come out whole, once each, with the prediction behind their columns; the labelled rows
   // themselves go on to the confusion matrix.
   std::map<std::pair<std::string, std::string>, int> counts;
   for (const Sample& sample : samples) {
      if (std::isnan(sample.b)) continue;
      bool orderDependent = false;
      ++counts[{sample.label, classifyNaively(model, {static_cast<double>(sample.a), sample.b}, orderDependent)}];
      ASSERT_FALSE(orderDependent) << sample.label << " " << sample.a;
   }
   std::string matrix;
   for (const auto& [pair, count] : counts) matrix += pair.first + "|" + pair.second + "|" + std::to_string(count) + "\n";
   const std::string labelled = "predict('naivebayes', TABLE(SELECT * FROM s WHERE b IS NOT NULL), " + trained + ")";
   EXPECT_EQ(answer("SELECT * FROM confusionmatrix(TABLE(SELECT * FROM " + labelled + ")) ORDER BY 1, 2"), matrix);
   EXPECT_EQ(answer("SELECT count(*), sum(a), pg_typeof(prediction) FROM " + labelled + " GROUP BY 3"), "6|37|text\n");
   EXPECT_EQ(answer("SELECT * FROM " + labelled + " WHERE a = 14"), "y|14|1.5|y\n");
   // Without model rows every probe row is classified NULL, and its attributes are never converted.
   const std::string empty = "TABLE(SELECT * FROM train('naivebayes', TABLE(SELECT * FROM s WHERE a < 0)))";
   EXPECT_EQ(answer("SELECT count(*), count(prediction) FROM predict('naivebayes', TABLE(s), " + empty + ")"), "7|0\n");
   EXPECT_EQ(answer("SELECT a, prediction IS NULL FROM predict('naivebayes', TABLE(SELECT 'not a number' AS a), "
                    "TABLE(SELECT class, prior, mean_a, stddev_a FROM train('naivebayes', TABLE(SELECT class, a FROM s WHERE a < 0))))"),
      "not a number|t\n");
}

TEST_P(NaiveBayesQueries, PredictionOverModelRowsInTheirOrder) {
   // Each case: the model's rows in order and the probe rows, all over one attribute a; NaN is NULL.
   struct Case {
      const char* what;
      std::vector<ClassRow> model;
      std::vector<std::vector<double>> probes;
   };
   const std::vector<Case> cases = {
      {"a tie goes to the row stored first", {{"p", 1, {0}, {1}}, {"q", 1, {0}, {1}}}, {{0.5}, {-3}}},
      {"the same tie the other way round", {{"q", 1, {0}, {1}}, {"p", 1, {0}, {1}}}, {{0.5}}},
      {"the prior weighs", {{"p", 1, {0}, {1}}, {"q", 3, {0}, {1}}, {"r", 2, {0.5}, {1}}}, {{0}, {0.5}, {4}}},
      {"a value far from every mean has likelihood 0 everywhere", {{"p", 1, {0}, {1}}, {"q", 5, {1}, {1}}}, {{1e6}, {-1e6}, {1}}},
      {"a NULL value leaves every likelihood unknown", {{"p", 1, {0}, {1}}, {"q", 5, {1}, {1}}}, {{NAN}}},
      {"a deviation of 0 is certain at its mean and impossible elsewhere", {{"p", 1, {0}, {1}}, {"q", 1, {3}, {0}}}, {{3}, {3.0001}, {0}}},
      {"a NULL deviation or prior never wins", {{"p", 100, {0}, {NAN}}, {"q", 1, {5}, {2}}, {"r", NAN, {0}, {1}}}, {{0}, {5}}},
      {"a model of one class", {{"only", 1, {0}, {1}}}, {{100}, {NAN}}},
   };
   for (const Case& c : cases) {
      std::string expected;
      for (size_t id = 0; id < c.probes.size(); ++id) {
         bool orderDependent = false;
         expected += std::to_string(id) + "|" + classifyNaively(c.model, c.probes[id], orderDependent) + "\n";
      }
      EXPECT_EQ(answer("SELECT id, prediction FROM predict(method => 'naivebayes', probeset => " + probeTable(c.probes, {"a"}) +
                       ", model => " + modelTable(c.model, {"a"}) + ") ORDER BY id"),
         expected)
         << c.what;
   }
   // Probe columns the model does not know are carried through, a class column unknown to the model among them;
   // the model's columns may come in any order.
   EXPECT_EQ(answer("SELECT * FROM predict('naivebayes', TABLE(SELECT 'unseen' AS class, 0.9 AS a, 7 AS other), "
                    "TABLE(SELECT * FROM (VALUES (1.0, 0.0, 'p', 1), (1.0, 1.0, 'q', 1)) m(stddev_a, mean_a, class, prior)))"),
      "unseen|0.9|7|q\n");
}

TEST_P(NaiveBayesQueries, PredictionOverParallelInputs) {
   // Many probe rows, classified by a model of three classes.
   ASSERT_EQ(answer("CREATE TABLE probes AS SELECT i, i % 11 AS a, ((i % 7) * 0.5)::double precision AS b FROM generate_series(1, 200000) i"), "");
   const std::vector<ClassRow> model = classRowsOf(referenceModel(samples));
   std::map<std::string, int64_t> counts;
   for (int32_t i = 1; i <= 200000; ++i) {
      bool orderDependent = false;
      ++counts[classifyNaively(model, {static_cast<double>(i % 11), (i % 7) * 0.5}, orderDependent)];
      ASSERT_FALSE(orderDependent) << i;
   }
   std::string expected;
   for (const auto& [label, count] : counts) expected += label + "|" + std::to_string(count) + "\n";
   EXPECT_EQ(answer("SELECT prediction, count(*) FROM predict('naivebayes', TABLE(probes), TABLE(SELECT * FROM train('naivebayes', TABLE(s)))) "
                    "GROUP BY 1 ORDER BY 1"),
      expected);
   // A model of many rows, stored by several workers and merged: each class is the nearest mean.
   ASSERT_EQ(answer("CREATE TABLE wide AS SELECT i::text AS class, 1 AS prior, i::double precision AS mean_a, 1.0::double precision AS stddev_a "
                    "FROM generate_series(0, 249999) i"),
      "");
   std::vector<ClassRow> wide;
   for (int32_t i = 0; i < 250000; ++i) wide.push_back({std::to_string(i), 1, {static_cast<double>(i)}, {1}});
   std::vector<std::vector<double>> probes;
   for (double a : {-5.0, 0.2, 17.2, 1234.8, 99999.3, 200000.1, 249999.4, 300000.0}) probes.push_back({a});
   std::string nearest;
   for (size_t id = 0; id < probes.size(); ++id) {
      bool orderDependent = false;
      std::string label = classifyNaively(wide, probes[id], orderDependent);
      if (!orderDependent) nearest += std::to_string(id) + "|" + label + "\n";
   }
   EXPECT_EQ(nearest, "0|0\n1|0\n2|17\n3|1235\n4|99999\n5|200000\n6|249999\n");
   EXPECT_EQ(answer("SELECT id, prediction FROM predict('naivebayes', " + probeTable(probes, {"a"}) + ", TABLE(wide)) WHERE id < 7 ORDER BY id"),
      nearest);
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
      {"predict(method => 'svm', probeset => TABLE(s), model => TABLE(s))", "'predict' classifier 'svm' unknown"},
      {"s q, predict(method => q.class, probeset => TABLE(s), model => TABLE(s))", "'predict' requires a text argument for parameter 'method'"},
      {"predict(method => 'naivebayes', probeset => TABLE(s))", "required arguments 'model' not specified in call to 'predict'"},
      {"predict('naivebayes', TABLE(s), TABLE(SELECT 1 AS prior))", "unknown column 'class'"},
      {"predict('naivebayes', TABLE(s), TABLE(SELECT class FROM s))", "unknown column 'prior'"},
      {"predict('naivebayes', TABLE(s), TABLE(SELECT class, class AS class, 1 AS prior FROM s))", "'class' is ambiguous"},
      {"predict('naivebayes', TABLE(SELECT a FROM s), TABLE(SELECT class, 1 AS prior, 0.0 AS mean_a FROM s))",
         "'a' part of model information is missing in call to predict"},
      {"predict('naivebayes', TABLE(SELECT b, a FROM s), TABLE(SELECT class, 1 AS prior, 0.0 AS mean_a, 1.0 AS stddev_a, 1.0 AS stddev_b FROM s))",
         "'b' part of model information is missing in call to predict"},
      {"predict('naivebayes', TABLE(SELECT a FROM s), TABLE(SELECT class, 1 AS prior, 0.0 AS mean_a, 1.0 AS stddev_a, 0.0 AS mean_z FROM s))",
         "'mean_z' is an unused model attribute in call to \"predict\""},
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
   // A prediction whose probe set reads the rows of an enclosing query.
   for (const char* statement : {"SELECT a, (SELECT prediction FROM predict('naivebayes', TABLE(SELECT s.a AS a), TABLE(SELECT class, prior, mean_a, "
                                 "stddev_a FROM train('naivebayes', TABLE(SELECT class, a FROM s))))) FROM s",
           "SELECT * FROM s, LATERAL predict('naivebayes', TABLE(SELECT s.b AS b), TABLE(SELECT class, prior, mean_b, stddev_b FROM "
           "train('naivebayes', TABLE(SELECT class, b FROM s))))"})
      EXPECT_EQ(refusalOf(connection, statement), "0A000 Correlated queries involving naive Bayes prediction are not supported.") << statement;
}

}
}
