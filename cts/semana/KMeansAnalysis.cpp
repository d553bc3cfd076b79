// The kmeans table function: its arguments (the input table, the number of clusters and either a distance lambda
// over two rows or the dimensions of a row) checked and typed, and the clustering operator built over the input.
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "cts/semana/TableFunctionArguments.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/KMeans.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <array>

namespace norda {

// Turns a call of the kmeans table function into a clustering operator over its table input. The
// feature switch is tested before anything is bound; then the arguments are matched to a parameter
// table and picked out by position. The cluster count becomes an integer, and exactly one of the
// two lambdas is analysed into double precision expressions. That analysis also collects the
// column bindings, which the operator takes over as its parameter groups. The caller gets the
// operator back, together with the input's columns followed by the cluster column.
ExperimentalFeature machineLearningFunctions("machine_learning_functions", "Enables machine learning functions (KMeans, Train, Predict, ConfusionMatrix).",
   LocalizedString(semanticAnalysisModule, "Machine learning functions are disabled."),
   "the interface of the machine learning functions may still change", 38);

namespace {

// Both lambdas are optional here because the table describes each parameter on its own; that
// exactly one of them is given is checked in analyzeKMeans.
constexpr std::array<TableFunctionParameter, 4> kmeansParameters{{
   {"input", TableFunctionParameter::Table, 0},
   {"distance", TableFunctionParameter::Lambda, TableFunctionParameter::Optional},
   {"clusters", TableFunctionParameter::Scalar, 0},
   {"dimensions", TableFunctionParameter::Lambda, TableFunctionParameter::Optional | TableFunctionParameter::PlainExpressionAllowed},
}};
// Indexes into the bound arguments, so the order must be that of kmeansParameters. A parameter
// inserted in one of the two has to be inserted at the same place in the other.
enum Argument { Input, Distance, Clusters, Dimensions };

// The operator's form of the lambda's column bindings.
std::vector<algebra::KMeans::ParameterGroup> groupsOf(std::vector<std::vector<LambdaColumnBinding>>& bindings) {
   std::vector<algebra::KMeans::ParameterGroup> groups;
   for (auto& pairs : bindings) {
      algebra::KMeans::ParameterGroup& group = groups.emplace_back();
      // The sources and IUs are moved out, so the caller's bindings are spent after this call and
      // can serve for one operator only.
      for (LambdaColumnBinding& pair : pairs) group.push_back({std::move(pair.source), std::move(pair.iu)});
   }
   return groups;
}

}

// The output parameter columns is written only once the operator exists, so a call refused on the
// way leaves the caller's list as it was.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeKMeans(const sqlparser::Node& call, const sqlparser::Node& position,
   const std::string& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, std::vector<Scope::ColumnEntry>& columns) {
   machineLearningFunctions.ensureEnabled(LocalizedString());
   std::vector<BoundArgument> arguments =
      bindTableFunctionArguments(name, position, call.child(astql::FunctionCall::args), kmeansParameters, scope, input);
   auto fail = [&](const char* message) {
      throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message, name));
   };
   std::unique_ptr<algebra::Expression> clusters = std::move(arguments[Clusters].scalar);
   if (!coerceExpression(clusters, Type(TypeTag::Integer, false), true)) fail("'{0}' requires an integer argument for parameter 'clusters'");
   const sqlparser::Node* distanceNode = arguments[Distance].lambda;
   const sqlparser::Node* dimensionsNode = arguments[Dimensions].lambda;
   // After these two checks exactly one node is set, which is why the else branch below can
   // dereference dimensionsNode without a test.
   if (distanceNode && dimensionsNode) fail("can only specify either 'distance' or 'dimensions' in call to '{0}'");
   if (!distanceNode && !dimensionsNode) fail("must specify either 'distance' or 'dimensions' in call to '{0}'");

   const Type measure(TypeTag::Double, false);
   // Points into arguments, which must therefore not be resized while the lambda is analysed.
   const std::vector<Scope::ColumnEntry>* row = &arguments[Input].tableColumns;
   std::vector<std::vector<LambdaColumnBinding>> bindings;
   std::unique_ptr<algebra::Expression> distance;
   std::vector<std::unique_ptr<algebra::Expression>> dimensions;
   if (distanceNode) {
      // The two rows being compared.
      distance = analyzeSingleResultLambdaArgument(name, "distance", *distanceNode, {row, row}, measure, bindings);
      if (!coerceExpression(distance, measure, true)) fail("lambda function must return a double precision value in call to '{0}'");
   } else {
      dimensions = analyzeLambdaArgument(name, "dimensions", *dimensionsNode, {row}, measure, bindings);
      // A dimension stays nullable: a cast to the not-null type would let a NULL pass as an arbitrary number, so
      // the rows are refused when one is stored.
      for (auto& dimension : dimensions)
         if (!coerceExpression(dimension, measure, true)) fail("dimension values must be double precision values in call to '{0}'");
   }
   // Either distance is null or dimensions is empty, depending on the lambda given. Moving
   // tableInput out leaves tableColumns intact for the copy that follows.
   auto result = std::make_unique<algebra::KMeans>(std::move(arguments[Input].tableInput), groupsOf(bindings), std::move(distance),
      std::move(dimensions), std::move(clusters));
   columns = arguments[Input].tableColumns;
   Scope::ColumnEntry cluster;
   cluster.name = "cluster";
   cluster.iu = result->getIU();
   cluster.origin = ColumnReference::none();
   columns.push_back(std::move(cluster));
   return result;
}

}
