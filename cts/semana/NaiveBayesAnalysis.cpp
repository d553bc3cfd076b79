// The naive Bayes table functions: train (a model row per class with a prior weight and the mean and sample
// standard deviation of every numeric attribute), predict (the probe rows with the class the model gives each)
// and confusionmatrix (the rows counted per true and predicted class); training and the matrix are built as
// grouping over their input table, prediction as its own operator over the model and the probe rows.
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "cts/semana/TableFunctionArguments.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/NaiveBayesPredict.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <array>
#include <cctype>
#include <set>

namespace norda {

namespace {

// Turns the calls for training, prediction and the confusion matrix into operator trees. Each
// analysis binds its arguments, puts the columns of a table argument into a parentless scope so
// that names like class resolve there and not in the surrounding query, and then moves the table
// input into the new operator. Training and prediction are tied together by column names alone:
// class, prior, mean_ and stddev_ followed by the attribute's name. Renaming one side breaks
// models that the other side made or expects.
constexpr std::array<TableFunctionParameter, 3> trainParameters{{
   {"method", TableFunctionParameter::Scalar, 0},
   {"input", TableFunctionParameter::Table, 0},
   {"class", TableFunctionParameter::Lambda, TableFunctionParameter::Optional | TableFunctionParameter::PlainExpressionAllowed},
}};
// Indexes the bound arguments of train, so the order must match trainParameters.
enum TrainArgument { TrainMethod, TrainInput, TrainClass };

constexpr std::array<TableFunctionParameter, 3> predictParameters{{
   {"method", TableFunctionParameter::Scalar, 0},
   {"probeset", TableFunctionParameter::Table, 0},
   {"model", TableFunctionParameter::Table, 0},
}};
// Indexes the bound arguments of predict in the order of predictParameters, where the probe set
// precedes the model.
enum PredictArgument { PredictMethod, PredictProbeSet, PredictModel };

constexpr std::array<TableFunctionParameter, 1> confusionMatrixParameters{{
   {"input", TableFunctionParameter::Table, 0},
}};

// The columns of one table argument under a binding of the name, in a scope of their own.
void bindColumns(Scope& scope, const char* name, const std::vector<Scope::ColumnEntry>& columns) {
   Scope::Binding binding;
   binding.name = name;
   // Copies the entries, so the caller's vector can still be read afterwards. The IUs they point
   // to are not copied and stay those of the table argument.
   binding.columns = columns;
   scope.addBinding(std::move(binding));
}

// Finds an entry by the identity of its IU, not by name, and gives null when there is none.
// Callers dereference the result directly because their IU was resolved from the same columns.
const Scope::ColumnEntry* columnOf(const std::vector<Scope::ColumnEntry>& columns, const algebra::IU* iu) {
   for (const Scope::ColumnEntry& column : columns)
      if (column.iu == iu) return &column;
   return nullptr;
}

// Builds an output entry. The defaults suit computed columns, such as means and counts, which have
// no collation and stem from no table column.
Scope::ColumnEntry resultColumn(std::string name, const algebra::IU* iu, CollateInfo collation = CollateInfo(),
   ColumnReference origin = ColumnReference::none()) {
   Scope::ColumnEntry column;
   column.name = std::move(name);
   column.iu = iu;
   column.collation = std::move(collation);
   column.origin = origin;
   return column;
}

}

// Accepts a constant text that names the one known classifier. The expression is coerced in place,
// so the caller's argument may be changed by the check.
void SemanticAnalysis::Impl::checkClassifierMethod(const std::string& function, const sqlparser::Node& position,
   std::unique_ptr<algebra::Expression>& method) {
   std::string text;
   // The order counts: the coercion is tried only on a constant, and the string is read only after
   // it was coerced. A failure at one of these steps gives the same message.
   if (!method->isConstant() || !coerceExpression(method, Type(TypeTag::Varchar, false), true) || !getConstantString(*method, text))
      throwAtNode(position, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "'{0}' requires a text argument for parameter 'method'", function));
   // Makes the comparison ignore case, so 'NaiveBayes' is accepted; the message for an unknown
   // classifier shows the lowered text. The cast to unsigned char is needed because std::tolower
   // is undefined for negative values other than EOF.
   for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   if (text != "naivebayes")
      throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'{0}' classifier '{1}' unknown", function, text));
}

// Groups the input by class and computes the statistics per group. An input of class, h and w
// gives the columns class, prior, mean_h, mean_w, stddev_h, stddev_w in this order.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeTrain(const sqlparser::Node& call, const sqlparser::Node& position,
   const std::string& name, Scope& scope, std::vector<Scope::ColumnEntry>& columns) {
   machineLearningFunctions.ensureEnabled(LocalizedString());
   std::vector<BoundArgument> arguments =
      bindTableFunctionArguments(name, position, call.child(astql::FunctionCall::args), trainParameters, scope, nullptr);
   checkClassifierMethod(name, position, arguments[TrainMethod].scalar);
   // Throws, so the code after a call can count on the condition it tested.
   auto fail = [&](const char* message) {
      throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message, name));
   };
   // Refers to the argument's column list, which stays in place when only tableInput is moved into
   // the grouping later.
   const std::vector<Scope::ColumnEntry>& inputColumns = arguments[TrainInput].tableColumns;
   Scope analysis(Scope::Mode::Block, nullptr);
   bindColumns(analysis, "input", inputColumns);

   const algebra::IU* classIU = nullptr;
   CollateInfo classCollation;
   if (const sqlparser::Node* classNode = arguments[TrainClass].lambda) {
      std::vector<std::vector<LambdaColumnBinding>> bindings;
      std::vector<std::unique_ptr<algebra::Expression>> results = analyzeLambdaArgument(name, "class", *classNode, {&inputColumns}, Type(), bindings);
      // The class must be one bare column: a row of two columns fails on the result count, and x.c
      // + 1 fails on the expression kind. The sizes are tested before front is used on each list.
      if (results.size() != 1 || results.front()->getKind() != algebra::ExpressionKind::IURef || bindings.size() != 1 || bindings.front().size() != 1)
         fail("'{0}' only one class column allowed");
      // The lambda body reads a fresh copy of the column. The source of the remaining binding
      // leads back to the input's own IU, which the grouping has to read.
      classIU = bindings.front().front().source->getIU();
      classCollation = columnOf(inputColumns, classIU)->collation;
   } else {
      // Without a lambda the input must have a column named class. The query has no node that
      // spells this name, so the function's name node is passed instead.
      classIU = resolveColumnName(analysis, "class", classCollation, call.child(astql::FunctionCall::name), false);
   }

   ColumnReference classOrigin = ColumnReference::none();
   std::vector<const Scope::ColumnEntry*> attributes;
   for (const Scope::ColumnEntry& column : inputColumns) {
      if (column.iu == classIU) {
         classOrigin = column.origin;
         continue;
      }
      // Applies to the attributes alone; the class was skipped above and may be of another type,
      // such as text.
      if (!isNumericArgumentTag(column.iu->getType().getTag())) fail("'{0}' requires all non-class inputs to be of numerical type");
      // Keeps pointers into inputColumns, which must therefore not be changed until the output
      // columns are built.
      attributes.push_back(&column);
   }

   // Comes before the grouping is built, as the class values are compared for equality under this
   // collation.
   classCollation.checkUnambiguous(&position, statementNode());
   auto grouping = std::make_unique<algebra::GroupBy>(std::move(arguments[TrainInput].tableInput), algebra::AggregationLogic::Behavior::Regular);
   algebra::AggregationLogic& logic = grouping->getAggregation();
   // The class with its equality collator forms the group key. Operators above the grouping must
   // use the returned IU, because the input's columns are not available there.
   const algebra::IU* classKey =
      logic.addAggregate(std::make_unique<algebra::IURef>(classIU), equalityCollator(classCollation, classIU->getType(), &position));
   columns.push_back(resultColumn("class", classKey, classCollation, classOrigin));
   // Not an output column itself; it only feeds the prior computed above the grouping.
   const algebra::IU* count = logic.addCountStar();
   // Means and deviations are added in two separate loops so that all means come first. The
   // prefixes are those analyzePredict looks up.
   for (const Scope::ColumnEntry* attribute : attributes)
      columns.push_back(resultColumn("mean_" + attribute->name, logic.addAvg(std::make_unique<algebra::IURef>(attribute->iu), false)));
   for (const Scope::ColumnEntry* attribute : attributes)
      columns.push_back(resultColumn("stddev_" + attribute->name, logic.addStddevSamp(std::make_unique<algebra::IURef>(attribute->iu), false)));

   // The prior weight is the class's row count plus one.
   std::unique_ptr<algebra::Expression> prior;
   CollateInfo priorCollation;
   makeBinaryFunction(prior, std::make_unique<algebra::IURef>(count), CollateInfo(), algebra::Const::createInt(1, Type(TypeTag::Integer, false)),
      CollateInfo(), algebra::FunctionDescriptor::find("add")->id, "'train naivebayes' requires numerical count", priorCollation);
   auto priorIU = std::make_unique<algebra::IU>(prior->getType());
   // Placed right after class, which assumes that columns was empty when the method was called.
   // The pointer is taken before the IU moves into the Map, which then owns it.
   columns.insert(columns.begin() + 1, resultColumn("prior", priorIU.get()));
   std::vector<algebra::Map::Column> definitions;
   definitions.push_back({std::move(priorIU), std::move(prior)});
   return std::make_unique<algebra::Map>(std::move(grouping), std::move(definitions));
}

// Pairs each probe column with its mean_ and stddev_ columns in the model. With probe columns id,
// h and w and a model trained on h and w, id is only passed on, h and w are mapped, and the output
// is id, h, w, prediction.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzePredict(const sqlparser::Node& call, const sqlparser::Node& position,
   const std::string& name, Scope& scope, std::vector<Scope::ColumnEntry>& columns) {
   machineLearningFunctions.ensureEnabled(LocalizedString());
   std::vector<BoundArgument> arguments =
      bindTableFunctionArguments(name, position, call.child(astql::FunctionCall::args), predictParameters, scope, nullptr);
   checkClassifierMethod(name, position, arguments[PredictMethod].scalar);
   const sqlparser::Node* nameNode = call.child(astql::FunctionCall::name);
   const std::vector<Scope::ColumnEntry>& modelColumns = arguments[PredictModel].tableColumns;
   Scope model(Scope::Mode::Block, nullptr);
   bindColumns(model, "model", modelColumns);
   // Collects the collations of the model lookups, which are not used afterwards.
   CollateInfo ignored;
   const algebra::IU* classIU = resolveColumnName(model, "class", ignored, nameNode, false);
   const algebra::IU* priorIU = resolveColumnName(model, "prior", ignored, nameNode, false);

   const std::vector<Scope::ColumnEntry>& probeColumns = arguments[PredictProbeSet].tableColumns;
   Scope probe(Scope::Mode::Block, nullptr);
   bindColumns(probe, "probe", probeColumns);
   // Names of the model columns matched so far; what is missing from it at the end is a leftover
   // of the model.
   std::set<std::string> used;
   std::vector<algebra::NaiveBayesPredict::AttributeMapping> mapping;
   for (const Scope::ColumnEntry& column : probeColumns) {
      // Done before the lookup, so the column is part of the output whether or not the model knows
      // it.
      columns.push_back(column);
      const std::string meanName = "mean_" + column.name, stddevName = "stddev_" + column.name;
      bool unique = false;
      const Scope* meanScope = nullptr;
      const Scope* stddevScope = nullptr;
      const algebra::IU* mean = model.findColumn(meanName, false, unique, meanScope, ignored);
      const algebra::IU* stddev = model.findColumn(stddevName, false, unique, stddevScope, ignored);
      // A probe column the model knows nothing of is only carried through.
      if (!mean && !stddev) continue;
      // One of the pair without the other, such as mean_h with no stddev_h, cannot describe the
      // attribute and ends the call.
      if (!mean || !stddev)
         throwAtNode(position, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "'{0}' part of model information is missing in call to {1}", column.name, name));
      checkGrouping(mean, meanScope, nullptr, meanName, position);
      checkGrouping(stddev, stddevScope, nullptr, stddevName, position);
      used.insert(meanName);
      used.insert(stddevName);
      // The order within an entry is probe value, mean, standard deviation.
      mapping.push_back({std::make_unique<algebra::IURef>(column.iu), std::make_unique<algebra::IURef>(mean),
         std::make_unique<algebra::IURef>(stddev)});
   }
   // The check in the other direction: a model with mean_w is refused when the probe set has no w.
   // The class and the prior are exempted by their IUs, since no probe column claims them.
   for (const Scope::ColumnEntry& column : modelColumns)
      if (!used.contains(column.name) && column.iu != classIU && column.iu != priorIU)
         throwAtNode(position, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "'{0}' is an unused model attribute in call to \"{1}\"", column.name, name));

   // The operator takes the model first and the probe set second, the reverse of the call's
   // parameters.
   auto prediction = std::make_unique<algebra::NaiveBayesPredict>(std::move(arguments[PredictModel].tableInput),
      std::move(arguments[PredictProbeSet].tableInput), std::move(mapping), std::make_unique<algebra::IURef>(classIU),
      std::make_unique<algebra::IURef>(priorIU));
   // The predicted class is an IU of the new operator, so it can be read only once that is built.
   // It comes after the carried probe columns; if these include class, the result has both columns
   // that the confusion matrix reads.
   columns.push_back(resultColumn("prediction", prediction->getClassIU()));
   return prediction;
}

// Groups by the pair of true and predicted class. Rows (a, a), (a, a), (a, b) give (a, a, 2) and
// (a, b, 1); a pair that does not occur has no row rather than a count of zero.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeConfusionMatrix(const sqlparser::Node& call, const sqlparser::Node& position,
   const std::string& name, Scope& scope, std::vector<Scope::ColumnEntry>& columns) {
   machineLearningFunctions.ensureEnabled(LocalizedString());
   std::vector<BoundArgument> arguments =
      bindTableFunctionArguments(name, position, call.child(astql::FunctionCall::args), confusionMatrixParameters, scope, nullptr);
   const std::vector<Scope::ColumnEntry>& inputColumns = arguments.front().tableColumns;
   Scope analysis(Scope::Mode::Block, nullptr);
   bindColumns(analysis, "", inputColumns);
   const sqlparser::Node* nameNode = call.child(astql::FunctionCall::name);
   CollateInfo classCollation, predictionCollation;
   const algebra::IU* classIU = resolveColumnName(analysis, "class", classCollation, nameNode, false);
   const algebra::IU* predictionIU = resolveColumnName(analysis, "prediction", predictionCollation, nameNode, false);

   auto grouping = std::make_unique<algebra::GroupBy>(std::move(arguments.front().tableInput), algebra::AggregationLogic::Behavior::Regular);
   algebra::AggregationLogic& logic = grouping->getAggregation();
   // Adds one group key after checking that its collation is unambiguous, and returns the IU under
   // which the grouping outputs it.
   auto key = [&](const algebra::IU* iu, const CollateInfo& collation) {
      collation.checkUnambiguous(&position, statementNode());
      return logic.addAggregate(std::make_unique<algebra::IURef>(iu), equalityCollator(collation, iu->getType(), &position));
   };
   const algebra::IU* classKey = key(classIU, classCollation);
   const algebra::IU* predictionKey = key(predictionIU, predictionCollation);
   const algebra::IU* count = logic.addCountStar();
   // The key is a new IU, so collation and origin are carried over from the input column by hand.
   // The lookup for the origin uses the input's IU, as the key's would not be found.
   columns.push_back(resultColumn("class", classKey, classCollation, columnOf(inputColumns, classIU)->origin));
   columns.push_back(resultColumn("prediction", predictionKey, predictionCollation, columnOf(inputColumns, predictionIU)->origin));
   columns.push_back(resultColumn("count", count));
   return grouping;
}

}
