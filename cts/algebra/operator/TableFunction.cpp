// Built-in table functions in plans: their expressions, unnesting, equivalence, estimates and the JSON form.
#include "cts/algebra/operator/TableFunction.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace norda::algebra {

namespace {

// Runs during static initialization. The object the factory returns has no input yet, and most
// methods dereference it, so read has to come first.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::TableFunction, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TableFunction>(); });
   return true;
}();

// Indexed by the value of TableFunctionKind, for writing as well as reading, so a new kind needs
// the same position in both. The names are part of the plan format: changing one makes plans that
// contain it unreadable.
constexpr const char* kindNames[] = {"pg_options_to_table", "regexp_matches", "sequence", "unnest", "unnest_vector", "json_array_elements", "json_each"};

// Rows per input row of a function whose row count is not known before it runs.
constexpr double rowsPerCall = 10;

}

const char* getTableFunctionKindName(TableFunctionKind kind) {
   auto index = static_cast<size_t>(kind);
   return index < std::size(kindNames) ? kindNames[index] : nullptr;
}

TableFunction::TableFunction(TableFunctionKind function, std::unique_ptr<Operator>&& input, std::vector<std::unique_ptr<Expression>>&& arguments,
                             std::vector<std::unique_ptr<IU>>&& produced)
   : UnaryOperator(std::move(input)), function(function), arguments(std::move(arguments)), produced(std::move(produced)) {}

TableFunction::TableFunction() : UnaryOperator(nullptr) {}

TableFunction::~TableFunction() = default;

// Can be called repeatedly: the first call appends the column and later ones return it. The row
// number is found as the last produced column, so no other column may be appended after it.
IU& TableFunction::addRowNumber() {
   if (!ordinality) {
      produced.push_back(std::make_unique<IU>(Type(TypeTag::BigInt, false)));
      ordinality = true;
   }
   return *produced.back();
}

void TableFunction::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& argument : arguments) callback(argument, [this] { return input->estimateOutputCardinality(); });
}

// Input columns pass through, since each produced row also carries the input row it came from.
void TableFunction::getProduced(IUSet& out) const {
   input->getProduced(out);
   for (auto& iu : produced) out.insert(iu.get());
}

void TableFunction::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& iu : produced) out.push_back(&iu);
}

void TableFunction::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // The input is unnested first, and the arguments then have their outer columns replaced by
   // those the input now provides.
   input->unnest(info, input);
   for (auto& argument : arguments) updateIUsRecursively(argument.get(), info.getReplacements());
}

// Maps this call's columns to those of an equivalent call. The cheap comparisons of settings and
// sizes come first; the equal sizes also make the indexed loops below valid for both calls.
std::optional<IUMapping> TableFunction::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const {
   if (other.getKind() != OperatorKind::TableFunction) return std::nullopt;
   auto& call = static_cast<const TableFunction&>(other);
   if (call.function != function || call.rowsOnDemand != rowsOnDemand || call.ordinality != ordinality || call.rowsRead != rowsRead || call.arguments.size() != arguments.size() ||
       call.produced.size() != produced.size())
      return std::nullopt;
   // The inputs must be equivalent themselves. Their mapping lets the arguments be compared
   // although the two calls read different IU objects.
   std::optional<IUMapping> inputs = getIUMapping(info, input.get(), call.input.get());
   if (!inputs) return std::nullopt;
   NonCachingExpressionAnalysisContext context(&*inputs);
   for (size_t i = 0; i < arguments.size(); ++i)
      if (!context.equals(*arguments[i], *call.arguments[i])) return std::nullopt;
   // The input's columns keep their mapping because they are passed through; the produced columns
   // are then added by position.
   IUMapping result = *inputs;
   for (size_t i = 0; i < produced.size(); ++i) result.set(produced[i].get(), call.produced[i].get());
   return result;
}

uint64_t TableFunction::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto found = signatures.find(input.get());
   // The two flags share one word as separate bits, so both set gives 3. Every setting hashed here
   // is also compared in establishEquivalenceMapping, so calls it accepts do not differ in them.
   // The arguments are not hashed, and a match still needs the full comparison.
   uint64_t words[5] = {static_cast<uint64_t>(OperatorKind::TableFunction), static_cast<uint64_t>(function),
                        found == signatures.end() ? 0 : found->second, (rowsOnDemand ? 1u : 0u) | (ordinality ? 2u : 0u), rowsRead};
   return hashWords(words, words + 5);
}

void TableFunction::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // Fetched once for all arguments, before the input is optimized.
   auto inlineable = input->getInlineableExpressions();
   for (auto& argument : arguments) argument->optimize(pass, argument, false, inlineable);
   // The function runs once for each input row, so dropping a duplicate input row would lose the
   // rows produced for it. The context is moved from and must not be used afterwards.
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
}

double TableFunction::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   double perCall = rowsPerCall;
   if (function == TableFunctionKind::Sequence && arguments.size() >= 3) {
      // A sequence of integer constants has a known length.
      auto constant = [](const Expression& expression, double& value) {
         if (expression.getKind() != ExpressionKind::Const) return false;
         const SqlValue& number = static_cast<const Const&>(expression).getValue();
         TypeTag tag = number.getType().getTag();
         // NULL and constants of other types, such as numeric or timestamps, leave the estimate at
         // the fixed number of rows per call.
         if (number.isNull() || (tag != TypeTag::SmallInt && tag != TypeTag::Integer && tag != TypeTag::BigInt)) return false;
         value = static_cast<double>(number.getIntegerValue(number.getType()));
         return true;
      };
      // Set only when constant returns true. The && chain below stops at the first failure, so
      // step is not tested before it has a value, and a step of 0 never reaches the division. From
      // 1 to 10 by 3 gives floor(9 / 3) + 1 = 4 rows: 1, 4, 7, 10. From 5 to 1 by 1 gives -3,
      // which is raised to 0.
      double start, stop, step;
      if (constant(*arguments[0], start) && constant(*arguments[1], stop) && constant(*arguments[2], step) && step != 0)
         perCall = std::max(0.0, std::floor((stop - start) / step) + 1);
   }
   cardinality = perCall * input->estimateOutputCardinality();
   // Computing the estimate also sets the distributions of the produced columns: as many distinct
   // values as rows, but at least 1. This happens when the value is computed, not when the cached
   // one is returned.
   for (auto& iu : produced) iu->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(std::max(cardinality, 1.0)));
   return cardinality;
}

void TableFunction::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   double rows = estimateOutputCardinality();
   lower = rows;
   upper = upper + rows;
}

const FDInfo& TableFunction::getFDs() {
   if (!fds) {
      // A copy, because the input's own information must stay as it is. Dependencies between input
      // columns still hold when input rows are repeated.
      fds = std::make_unique<FDInfo>(input->getFDs());
      // A key of the input is no longer unique here: an input row with key 7 for which the
      // function produces 3 rows appears three times.
      fds->keys.clear();
   }
   return *fds;
}

void TableFunction::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   std::string name;
   io.field("function", name, json::Required);
   // The position of the name is the value of the kind. Running past the last name means that the
   // function is unknown.
   size_t index = 0;
   while (index < std::size(kindNames) && name != kindNames[index]) ++index;
   if (index == std::size(kindNames)) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "unknown table function '{0}'", name));
   function = static_cast<TableFunctionKind>(index);
   io.field("input", input, json::Required);
   io.field("arguments", arguments, json::Required);
   io.field("ius", produced, json::Required);
   io.field("rowsOnDemand", rowsOnDemand, json::Optional);
   io.field("ordinality", ordinality, json::Optional);
   int64_t read = 0;
   io.field("rowsRead", read, json::Optional);
   // Tested before the cast to unsigned, which would turn a negative number into a huge limit.
   if (read < 0) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "a table function's rows read must not be negative"));
   rowsRead = static_cast<uint64_t>(read);
   // addRowNumber and its callers take the last produced column as the bigint row number, so a
   // plan that sets the flag has to supply such a column.
   if (ordinality && (produced.empty() || produced.back()->getType().getTag() != TypeTag::BigInt))
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "a table function's row number must be a bigint"));
}

void TableFunction::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   // A std::string cannot be built from null, so function has to be a kind that has a name in the
   // table.
   std::string name = getTableFunctionKindName(function);
   io.field("function", name);
   io.field("input", input);
   io.field("arguments", arguments);
   io.field("ius", produced);
   // The settings from here on are written only when they differ from their defaults; read leaves
   // the defaults in place for missing fields.
   if (rowsOnDemand) io.field("rowsOnDemand", rowsOnDemand);
   if (ordinality) io.field("ordinality", ordinality);
   // The condition tests the converted number itself, so 0, which stands for all rows, is not
   // written.
   if (int64_t read = static_cast<int64_t>(rowsRead)) io.field("rowsRead", read);
   endOperatorObject(io, *this, state);
}

}
