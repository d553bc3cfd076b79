// Tests of the k-means and naive Bayes prediction operators: expressions and their costs, optimisation,
// estimates, unnesting and the JSON form.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/KMeans.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/NaiveBayesPredict.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norda::algebra::test {
namespace {

// Builds small plans with a KMeans or a NaiveBayesPredict on top, calls the operator and compares
// the outcome with figures worked out by hand. The fixture's kmeans and bayes assemble the usual
// operators; tests that need other expressions build theirs inline. Raw pointers to leaves and IUs
// are taken before the owning pointers move into the plan, because those are null afterwards. The
// JSON tests write a plan, read it back and write it again, so equal text stands for an equal
// plan.
const Type integerType(TypeTag::Integer, false);
const Type doubleType(TypeTag::Double, false);

std::unique_ptr<Expression> ref(const IU* iu) { return std::make_unique<IURef>(iu); }
std::unique_ptr<Expression> real(double value) { return Const::create(SqlValue::fromDouble(value, doubleType)); }

class MachineLearningOperatorsTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   // Two parameters over the input's column, a distance reading both, or three dimensions.
   static std::unique_ptr<KMeans> kmeans(std::unique_ptr<Operator> input, const IU* column, bool withDistance) {
      // Two groups with one parameter each: both sources read the same column, but each group has
      // a target IU of its own.
      std::vector<KMeans::ParameterGroup> groups(2);
      for (auto& group : groups) group.push_back({ref(column), std::make_unique<IU>(doubleType)});
      std::unique_ptr<Expression> distance;
      std::vector<std::unique_ptr<Expression>> dimensions;
      // The distance refers to the first group's target, so it has to be made while groups still
      // holds it, before the move into KMeans. Without a distance, the dimensions are the
      // constants 0, 1 and 2.
      if (withDistance)
         distance = ref(groups[0][0].target.get());
      else
         for (int i = 0; i < 3; ++i) dimensions.push_back(real(i));
      return std::make_unique<KMeans>(std::move(input), std::move(groups), std::move(distance), std::move(dimensions), Const::createInt(3, integerType));
   }

   // The model needs four columns: 0 is the class, 1 the prior, and 2 and 3 are paired with the
   // probe's single column in the mapping.
   static std::unique_ptr<NaiveBayesPredict> bayes(std::unique_ptr<FixedEstimateScan> model, std::unique_ptr<FixedEstimateScan> probe) {
      std::vector<NaiveBayesPredict::AttributeMapping> mapping;
      mapping.push_back({ref(probe->column(0)), ref(model->column(2)), ref(model->column(3))});
      // Taken while model still owns its scan; the return statement gives both scans away.
      auto classModel = ref(model->column(0));
      auto prior = ref(model->column(1));
      return std::make_unique<NaiveBayesPredict>(std::move(model), std::move(probe), std::move(mapping), std::move(classModel), std::move(prior));
   }
};

TEST_F(MachineLearningOperatorsTest, KMeansEstimatesAndCosts) {
   struct Case {
      double rows;
      double extra;
   };
   // Beyond a fixed 50, the upper bound grows by 100 * n * ln(n): about 690,776 for 1000 rows and
   // 0 for one row, as ln(1) is 0. Zero rows are a case of their own because ln(0) is minus
   // infinity, and multiplying that by 0 would give NaN instead of 0.
   for (Case c : {Case{1000, 100 * 1000 * std::log(1000.0)}, Case{1, 0}, Case{0, 0}}) {
      auto scan = std::make_unique<FixedEstimateScan>(c.rows);
      scan->lower = c.rows;
      const IU* column = scan->column(0);
      auto distribution = std::make_shared<ValueDistribution::DistinctCount>(12);
      // The cast is needed because column() returns a const IU.
      const_cast<IU*>(column)->setDistribution(distribution);
      auto op = kmeans(std::move(scan), column, true);
      EXPECT_DOUBLE_EQ(op->estimateOutputCardinality(), c.rows);
      // Compares shared pointers, so the target has to carry the very object set on the column,
      // not an equal copy. The second group is checked, which shows that the distribution reaches
      // more than the first target.
      EXPECT_EQ(op->getIUMappings()[1][0].target->getDistribution(), distribution);
      EXPECT_EQ(op->getIU()->getDistribution()->getKind(), ValueDistribution::Kind::Unknown);
      double lower = 0, upper = 0;
      op->estimateCostBounds(lower, upper);
      EXPECT_DOUBLE_EQ(lower, c.rows);
      EXPECT_NEAR(upper, 50 + c.extra, 1e-6) << c.rows;
      EXPECT_TRUE(op->materializesInput());
      EXPECT_TRUE(op->getProducedIUSet().contains(op->getIU()));
      // Input columns pass through next to the new IU.
      EXPECT_TRUE(op->getProducedIUSet().contains(column));
   }
}

TEST_F(MachineLearningOperatorsTest, KMeansEnumeratesSourcesOnceAndTheDistancePerRow) {
   auto scan = std::make_unique<FixedEstimateScan>(40);
   const IU* column = scan->column(0);
   auto op = kmeans(std::move(scan), column, true);
   std::vector<double> costs;
   // Each expression comes with a function that tells how many times it is evaluated; calling it
   // at once records one number per expression.
   op->enumerateExpressions([&](Expression&, const std::function<double()>& rows) { costs.push_back(rows()); });
   // The 40 is the distance, evaluated for each of the 40 input rows. The three ones are the two
   // sources and the cluster count. There are no dimensions here, as kmeans leaves them empty when
   // it builds a distance.
   EXPECT_EQ(costs, (std::vector<double>{1, 1, 40, 1}));
}

TEST_F(MachineLearningOperatorsTest, KMeansOptimizesItsValuesButNotTheSources) {
   auto scan = std::make_unique<FixedEstimateScan>(8);
   FixedEstimateScan* leaf = scan.get();
   std::vector<Map::Column> columns;
   // The Map computes the constant 4 under the IU that the source, the dimension and the cluster
   // count all read, so the three can be told apart only by how KMeans treats them.
   columns.push_back({std::make_unique<IU>(integerType), Const::createInt(4, integerType)});
   const IU* four = columns[0].iu.get();
   auto map = std::make_unique<Map>(std::move(scan), std::move(columns));
   std::vector<KMeans::ParameterGroup> groups(1);
   groups[0].push_back({ref(four), std::make_unique<IU>(integerType)});
   std::vector<std::unique_ptr<Expression>> dimensions;
   dimensions.push_back(ref(four));
   std::unique_ptr<Operator> plan = std::make_unique<KMeans>(std::move(map), std::move(groups), nullptr, std::move(dimensions), ref(four));
   // The plan is passed as its own slot too, so that an operator can put another in its place. The
   // cast below relies on KMeans staying on top.
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   auto& op = static_cast<KMeans&>(*plan);
   EXPECT_EQ(op.getClusters()->getKind(), ExpressionKind::Const);
   EXPECT_EQ(op.getDimensions()[0]->getKind(), ExpressionKind::Const);
   // The source still refers to the Map's column, while the dimension and the cluster count have
   // become the constant itself.
   EXPECT_EQ(op.getIUMappings()[0][0].source->getKind(), ExpressionKind::IURef);
   EXPECT_EQ(leaf->optimized, 1u);
}

TEST_F(MachineLearningOperatorsTest, KMeansUnnestingRepointsEveryExpression) {
   Schema schema("kmeans_unnesting_database");
   const Type oidType(TypeTag::Oid, false);
   IU outerIU(oidType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   auto table = std::make_unique<VirtualTable>(&schema, 3, "pg_class", std::vector<std::string>{"oid"}, std::vector<Type>{oidType});
   const IU* oid = table->getValues()[0].iu.get();
   // Records outerIU = oid before the unnesting, which gives the outer column a replacement among
   // the table's columns.
   info.addEquivalences(Comparison(ref(&outerIU), ref(oid), Comparison::Mode::Equal, nullptr));
   std::vector<KMeans::ParameterGroup> groups(1);
   groups[0].push_back({ref(&outerIU), std::make_unique<IU>(oidType)});
   std::vector<std::unique_ptr<Expression>> dimensions;
   dimensions.push_back(ref(&outerIU));
   std::unique_ptr<Operator> plan = std::make_unique<KMeans>(std::move(table), std::move(groups), nullptr, std::move(dimensions), ref(&outerIU));
   plan->unnest(info, plan);
   auto& op = static_cast<KMeans&>(*plan);
   // Source, dimension and cluster count each started as a reference to outerIU, and all three
   // must now read oid. A reference left behind would name a column that the input does not
   // produce.
   EXPECT_EQ(static_cast<const IURef&>(*op.getIUMappings()[0][0].source).getIU(), oid);
   EXPECT_EQ(static_cast<const IURef&>(*op.getDimensions()[0]).getIU(), oid);
   EXPECT_EQ(static_cast<const IURef&>(*op.getClusters()).getIU(), oid);
}

TEST_F(MachineLearningOperatorsTest, KMeansJsonRoundTripWithoutDistance) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{doubleType});
   const IU* column = scan->column(0);
   auto op = kmeans(std::move(scan), column, false);
   std::string text = planText(*op);
   // A missing distance is written as an explicit null, which the reader has to turn back into a
   // null pointer.
   EXPECT_NE(text.find("\"distance\": null"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::KMeans);
   auto& readOp = static_cast<KMeans&>(*read);
   EXPECT_EQ(readOp.getDistance(), nullptr);
   EXPECT_EQ(readOp.getDimensions().size(), 3u);
   ASSERT_EQ(readOp.getIUMappings().size(), 2u);
   EXPECT_EQ(planText(*read), text);
}

TEST_F(MachineLearningOperatorsTest, NaiveBayesEstimatesCostsAndProducedIUs) {
   auto model = std::make_unique<FixedEstimateScan>(3, 4);
   model->lower = 3;
   model->upper = 10;
   auto probe = std::make_unique<FixedEstimateScan>(250, 1);
   probe->lower = 250;
   probe->upper = 400;
   // Both sets are taken now, since the scans are about to move into the operator.
   IUSet modelIUs = model->getProducedIUSet();
   IUSet probeIUs = probe->getProducedIUSet();
   auto op = bayes(std::move(model), std::move(probe));
   // One prediction per probe row: the estimate is the probe's 250, whatever the size of the
   // model.
   EXPECT_DOUBLE_EQ(op->estimateOutputCardinality(), 250);
   EXPECT_EQ(op->getClassIU()->getDistribution()->getKind(), ValueDistribution::Kind::Unknown);
   // The class's type, NULL allowed: an empty model predicts no class.
   EXPECT_EQ(op->getClassIU()->getType(), integerType.withNullable(true));
   double lower = 0, upper = 0;
   op->estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 250);
   // The sum is 10 + 400 + 250: the upper bounds of model and probe, plus 250 for the probe's
   // estimated rows. The lower bound above stays at the probe's 250, without the model's 3.
   EXPECT_DOUBLE_EQ(upper, 660);
   IUSet produced = op->getProducedIUSet();
   // The output is the probe's columns plus the predicted class; the model's columns are used up
   // inside the operator.
   probeIUs.insert(op->getClassIU());
   EXPECT_EQ(produced, probeIUs);
   EXPECT_FALSE(produced.intersects(modelIUs));
   std::vector<double> costs;
   op->enumerateExpressions([&](Expression&, const std::function<double()>& rows) { costs.push_back(rows()); });
   // Four expressions read the model and count its 3 rows: the class, the prior and the two model
   // sides of the mapping. The probe side of the mapping counts the probe's 250 rows.
   EXPECT_EQ(costs, (std::vector<double>{3, 3, 3, 3, 250}));
}

TEST_F(MachineLearningOperatorsTest, NaiveBayesOptimizesBothInputs) {
   auto model = std::make_unique<FixedEstimateScan>(3, 4);
   auto probe = std::make_unique<FixedEstimateScan>(250, 1);
   FixedEstimateScan* modelLeaf = model.get();
   FixedEstimateScan* probeLeaf = probe.get();
   std::unique_ptr<Operator> plan = bayes(std::move(model), std::move(probe));
   plan->optimize(OptimizerPass::PredicatePushdown, plan, OptimizerContext(IUSet()));
   // Exactly one visit each: 0 would mean an input was skipped, 2 that it was optimized twice.
   EXPECT_EQ(modelLeaf->optimized, 1u);
   EXPECT_EQ(probeLeaf->optimized, 1u);
}

TEST_F(MachineLearningOperatorsTest, NaiveBayesRefusesCorrelation) {
   IU outerIU(integerType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   auto model = std::make_unique<FixedEstimateScan>(3, 4);
   auto probe = std::make_unique<FixedEstimateScan>(250, 1);
   std::vector<NaiveBayesPredict::AttributeMapping> mapping;
   // The probe side of the mapping reads outerIU, which neither input produces, and this makes the
   // operator correlated.
   mapping.push_back({ref(&outerIU), ref(model->column(2)), ref(model->column(3))});
   auto classModel = ref(model->column(0));
   auto prior = ref(model->column(1));
   std::unique_ptr<Operator> plan =
      std::make_unique<NaiveBayesPredict>(std::move(model), std::move(probe), std::move(mapping), std::move(classModel), std::move(prior));
   try {
      plan->unnest(info, plan);
      // Reached only if unnest returns. ADD_FAILURE records the failure, so the test cannot pass
      // without the exception.
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      // 0A000 is the SQLSTATE for a feature that is not supported.
      EXPECT_EQ(error.state, makeSqlstate("0A000"));
      EXPECT_STREQ(error.message.original(), "Correlated queries involving naive Bayes prediction are not supported.");
   }
}

TEST_F(MachineLearningOperatorsTest, NaiveBayesJsonRoundTrip) {
   // Same column layout as bayes expects, but built from TestScan leaves, which bayes does not
   // accept.
   auto model = std::make_unique<TestScan>(std::vector<Type>{integerType, doubleType, doubleType, doubleType});
   auto probe = std::make_unique<TestScan>(std::vector<Type>{doubleType});
   std::vector<NaiveBayesPredict::AttributeMapping> mapping;
   mapping.push_back({ref(probe->column(0)), ref(model->column(2)), ref(model->column(3))});
   auto classModel = ref(model->column(0));
   auto prior = ref(model->column(1));
   NaiveBayesPredict op(std::move(model), std::move(probe), std::move(mapping), std::move(classModel), std::move(prior));
   std::string text = planText(op);
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::NaiveBayesPredict);
   auto& readOp = static_cast<NaiveBayesPredict&>(*read);
   EXPECT_EQ(readOp.getMapping().size(), 1u);
   EXPECT_TRUE(readOp.getClassIU());
   EXPECT_EQ(planText(*read), text);
}

}
}
