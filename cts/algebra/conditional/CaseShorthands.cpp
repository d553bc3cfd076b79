// NULLIF, COALESCE, GREATEST and LEAST: evaluation, simplification, estimates, JSON form, hashing and equality.
#include "cts/algebra/conditional/CaseExpression.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/CollationMember.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace norda::algebra {

namespace {

// Implements the shorthand conditionals, together with the helpers the whole CASE family inherits.
// NULLIF stands alone with two fixed operands, while COALESCE, GREATEST and LEAST share an
// argument list whose reading, writing, hashing and comparison sit in one base class with virtual
// hooks for extra options. Nodes are made either complete or empty for the plan reader, and both
// ways end by deriving the type from the first operand. Evaluation may pick a value from a
// differently typed operand, so results pass through relabel. Optimisation works on the children
// first and may then replace the node through the slot that owns it.
template <class Node>
void registerReader(ExpressionKind kind) {
   PlanReader::registerExpression(kind, [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<Node>(); });
}

// Each maker returns an empty node that gets its content from read. A new shorthand form needs its
// own entry here before plans can contain it.
const bool registered = [] {
   registerReader<CaseExpression::NullIf>(ExpressionKind::NullIf);
   registerReader<CaseExpression::Coalesce>(ExpressionKind::Coalesce);
   registerReader<CaseExpression::Greatest>(ExpressionKind::Greatest);
   registerReader<CaseExpression::Least>(ExpressionKind::Least);
   return true;
}();

}

// Changes the type only and converts nothing, so the value has to be represented already as the
// target type expects. Dynamic strings go by their payload, everything else by its raw data; the
// NULL flag is carried over in both cases.
SqlValue CaseExpression::relabel(const SqlValue& value, Type type) {
   if (type.isDynamicString()) return SqlValue::fromString(std::string(value.getPayload()), value.isNull(), type);
   return SqlValue::fromData(value.getData(), value.isNull(), type);
}

// Asks the inputs whether or not their branch would be taken, so the answer is on the cautious
// side. The explicit std::function picks the overload that visits const expressions rather than
// owning slots.
bool CaseExpression::canThrow() const {
   bool result = false;
   enumerateInputs(std::function<void(const Expression&)>([&](const Expression& e) { result |= e.canThrow(); }));
   return result;
}

bool CaseExpression::isVolatile() const {
   bool result = false;
   enumerateInputs(std::function<void(const Expression&)>([&](const Expression& e) { result |= e.isVolatile(); }));
   return result;
}

// NULLIF

CaseExpression::NullIf::NullIf() : CaseExpression(Type()) {}

// The base class is initialised first, so its type is read from the parameter value before the
// next initialiser moves from it.
CaseExpression::NullIf::NullIf(std::unique_ptr<Expression> value, std::unique_ptr<Expression> valueForComparison, const Collator* collation)
   : CaseExpression(value->getType().withNullable(true)), value(std::move(value)), valueForComparison(std::move(valueForComparison)), collation(collation) {}

std::unique_ptr<Expression> CaseExpression::NullIf::clone() const { return std::make_unique<NullIf>(value->clone(), valueForComparison->clone(), collation); }

void CaseExpression::NullIf::read(json::IO& io) {
   io.field("value", value, json::Required);
   io.field("valueForComparison", valueForComparison, json::Required);
   // Has to come before the type is taken from value below, and later methods dereference both
   // operands without a test.
   if (!value || !valueForComparison) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   collation = readCollation(io, false);
   // Nullable even when the operand is not, because equal operands give NULL.
   type = value->getType().withNullable(true);
}

void CaseExpression::NullIf::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("value", value);
   io.field("valueForComparison", valueForComparison);
   writeCollationIfSet(io, collation);
   io.getWriter().endObject(state);
}

// Simplifies in steps: a constant NULL value gives NULL, a constant NULL comparison leaves the
// value, and two constants are compared at once. What is left is settled only when both operands
// are the same expression and the value is neither nullable nor volatile.
void CaseExpression::NullIf::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool, const InlineableExpressions& inlineable) {
   value->optimize(pass, value, false, inlineable);
   // The comparison tells NULL from FALSE, so the second argument is no condition.
   valueForComparison->optimize(pass, valueForComparison, false, inlineable);
   // Takes value out of the node, so the result has to go into slot at once and the node must not
   // be used again. The cast keeps the nullable type that the surrounding plan expects from
   // NULLIF.
   auto asNullable = [&] {
      Type nullable = value->getType().withNullable(true);
      return std::make_unique<Cast>(std::move(value), nullable, Cast::Mode::Trap);
   };
   // Evaluating a constant can raise, for example on a division by zero. The error becomes an
   // expression in the plan instead of ending the optimisation.
   try {
      if (value->isConstant() && value->evaluate().isNull()) {
         // The assignment may destroy this node. The new constant is built from type before that,
         // and the return keeps members from being touched afterwards.
         slot = Const::createNull(type);
         return;
      }
      if (valueForComparison->isConstant()) {
         SqlValue comparedWith = valueForComparison->evaluate();
         // A comparison with NULL is never true, so NULLIF(a, NULL) is a, whether or not a is
         // constant.
         if (comparedWith.isNull()) {
            slot = asNullable();
            return;
         }
         if (value->isConstant()) {
            // NULLIF(5, 5) becomes a NULL constant, NULLIF(5, 7) the value 5 cast to the nullable
            // type.
            if (value->evaluate().equal(comparedWith, collation).isTrue())
               slot = Const::createNull(type);
            else
               slot = asNullable();
            return;
         }
      }
   } catch (const RuntimeException& e) {
      // The node stays as it is, with its operands already optimised, and the evaluation is left
      // for later.
      if (isCompileTimeLimitation(e.state)) return;
      slot = std::make_unique<ErrorExpression>(type, e);
      return;
   }
   // Two evaluations of a volatile value may differ.
   if (!value->getType().isNullable() && !value->isVolatile() && Expression::analyzeWithoutCache(*value, *valueForComparison)) slot = Const::createNull(type);
}

std::shared_ptr<const ValueDistribution> CaseExpression::NullIf::getValueDistribution() const {
   // Shares the operand's distribution: apart from NULL, the result is one of its values.
   if (!distribution) distribution = value->getValueDistribution();
   return distribution;
}

void CaseExpression::NullIf::enumerateInputs(const SlotCallback& callback) {
   callback(value);
   callback(valueForComparison);
}

SqlValue CaseExpression::NullIf::evaluate(const IUBindings* bindings) const {
   SqlValue result = value->evaluate(bindings);
   // Evaluated even when the first value is NULL, so an error in the second operand is raised
   // either way.
   SqlValue comparedWith = valueForComparison->evaluate(bindings);
   // An unknown outcome is not true: NULLIF(NULL, 3) goes on to the next line and returns its own
   // NULL value.
   if (result.equal(comparedWith, collation).isTrue()) return SqlValue::makeDefault(type);
   return relabel(result, type);
}

// The collation is left out. Nodes that differ only in it share a hash, and equals separates them.
uint64_t CaseExpression::NullIf::hash(ExpressionAnalysisContext& context) const {
   uint64_t words[3] = {static_cast<uint64_t>(ExpressionKind::NullIf), context.hash(*value), context.hash(*valueForComparison)};
   return hashWords(words, words + 3);
}

bool CaseExpression::NullIf::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::NullIf) return false;
   auto& nullIf = static_cast<const NullIf&>(other);
   return nullIf.collation == collation && context.equals(*value, *nullIf.value) && context.equals(*valueForComparison, *nullIf.valueForComparison);
}

// The implicit-condition forms

CaseExpression::ImplicitConditionExpression::ImplicitConditionExpression(Arguments&& arguments) : CaseExpression(Type()), arguments(std::move(arguments)) {
   // In this body the name means the parameter, which has been moved from; the member keeps its
   // arguments, and updateType reads that one.
   arguments.clear();
   updateType();
}

void CaseExpression::ImplicitConditionExpression::updateType() {
   // Both the constructor and read come through here, so a node finished by either has at least
   // one argument.
   if (arguments.empty()) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "at least one argument expected"));
   type = arguments.front()->getType();
}

bool CaseExpression::ImplicitConditionExpression::isConstant() const {
   return std::all_of(arguments.begin(), arguments.end(), [](auto& a) { return a->isConstant(); });
}

void CaseExpression::ImplicitConditionExpression::read(json::IO& io) {
   arguments.clear();
   io.field("value", arguments, json::Required);
   // Catches null entries, which updateType would dereference. An empty list passes this test and
   // is refused by updateType.
   if (std::any_of(arguments.begin(), arguments.end(), [](auto& a) { return !a; }))
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   // The hook reads what a derived form adds, such as the flags of GREATEST; writeOptions has to
   // write the same keys.
   readOptions(io);
   updateType();
}

void CaseExpression::ImplicitConditionExpression::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("value", arguments);
   writeOptions(io);
   io.getWriter().endObject(state);
}

void CaseExpression::ImplicitConditionExpression::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate,
                                                          const InlineableExpressions& inlineable) {
   // Which argument gives the result depends on the values, so none of them is a condition.
   for (auto& argument : arguments) argument->optimize(pass, argument, false, inlineable);
   // Has to be the last step, because folding may replace this node in slot.
   foldIfConstant(slot, asPredicate);
}

std::shared_ptr<const ValueDistribution> CaseExpression::ImplicitConditionExpression::getValueDistribution() const {
   if (!distribution) {
      std::vector<double> counts;
      // Each argument is asked for its own distribution, which may be computed and kept there on
      // the way.
      for (auto& argument : arguments) counts.push_back(argument->getValueDistribution()->getDistinctCount());
      distribution = std::make_shared<ValueDistribution::DistinctCount>(ValueDistribution::combineDistinctCounts(std::move(counts), true));
   }
   return distribution;
}

void CaseExpression::ImplicitConditionExpression::enumerateInputs(const SlotCallback& callback) {
   for (auto& argument : arguments) callback(argument);
}


uint64_t CaseExpression::ImplicitConditionExpression::hash(ExpressionAnalysisContext& context) const {
   // The kind keeps COALESCE(a, b) and GREATEST(a, b) apart. Options are not hashed, so forms that
   // differ only in a flag or the collation collide and are told apart by equalOptions.
   std::vector<uint64_t> words{static_cast<uint64_t>(getKind())};
   for (auto& argument : arguments) words.push_back(context.hash(*argument));
   return hashWords(words.data(), words.data() + words.size());
}

bool CaseExpression::ImplicitConditionExpression::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   // Comparing the kinds first makes the cast here valid, and also the one in equalOptions to the
   // derived class.
   if (other.getKind() != getKind()) return false;
   auto& node = static_cast<const ImplicitConditionExpression&>(other);
   if (node.arguments.size() != arguments.size() || !equalOptions(node)) return false;
   for (size_t i = 0; i < arguments.size(); ++i)
      if (!context.equals(*arguments[i], *node.arguments[i])) return false;
   return true;
}

// COALESCE

std::unique_ptr<Expression> CaseExpression::Coalesce::clone() const { return std::make_unique<Coalesce>(cloneAll(arguments)); }

void CaseExpression::Coalesce::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   // The last argument is the result only when every other one is NULL, so it may be a condition.
   for (size_t i = 0; i < arguments.size(); ++i) arguments[i]->optimize(pass, arguments[i], asPredicate && i + 1 == arguments.size(), inlineable);
   // After a fold this node may be gone, so the steps below must not run on its members.
   if (foldIfConstant(slot, asPredicate)) return;
   if (pass != OptimizerPass::Unnesting) return;
   NonCachingExpressionAnalysisContext context;
   auto hashOf = [&](const Expression* e) -> size_t { return context.hash(*e); };
   auto equal = [&](const Expression* a, const Expression* b) { return context.equals(*a, *b); };
   // The set compares expressions by structure, not by address. Moving an argument into distinct
   // changes its owner but not where it lives, so the stored pointers stay valid throughout the
   // loop.
   std::unordered_set<const Expression*, decltype(hashOf), decltype(equal)> kept(8, hashOf, equal);
   Arguments distinct;
   for (auto& argument : arguments)
      if (kept.insert(argument.get()).second) distinct.push_back(std::move(argument));
   // The first occurrence is kept and the order stays, so COALESCE(a, b, a) becomes COALESCE(a, b)
   // and the first argument still agrees with the node's type. Dropped duplicates are destroyed
   // with the old vector.
   arguments = std::move(distinct);
   // The move assignment releases the argument from this node before the node itself is destroyed.
   if (arguments.size() == 1) slot = std::move(arguments.front());
}

SqlValue CaseExpression::Coalesce::evaluate(const IUBindings* bindings) const {
   for (auto& argument : arguments) {
      SqlValue result = argument->evaluate(bindings);
      // Arguments after this one are not evaluated, so their errors are not raised.
      if (!result.isNull()) return relabel(result, type);
   }
   return SqlValue::makeDefault(type);
}

// GREATEST and LEAST

void CaseExpression::ExtremeArgument::readOptions(json::IO& io) {
   io.field("propagateNull", propagateNull, json::Required);
   io.field("propagateNaN", propagateNaN, json::Required);
   collation = readCollation(io, false);
}

void CaseExpression::ExtremeArgument::writeOptions(json::IO& io) const {
   io.field("propagateNull", propagateNull);
   io.field("propagateNaN", propagateNaN);
   writeCollationIfSet(io, collation);
}

bool CaseExpression::ExtremeArgument::equalOptions(const ImplicitConditionExpression& other) const {
   auto& node = static_cast<const ExtremeArgument&>(other);
   return node.collation == collation && node.propagateNull == propagateNull && node.propagateNaN == propagateNaN;
}

SqlValue CaseExpression::ExtremeArgument::evaluate(const IUBindings* bindings) const {
   // front() below needs an argument, and a node from the reading constructor has none until read
   // has run.
   if (arguments.empty()) return SqlValue::makeDefault(type);
   // Taken from the node's type, that is from the first argument; the NaN test below relies on the
   // other arguments being doubles too.
   bool isDouble = type.getTag() == TypeTag::Double;
   SqlValue first = arguments.front()->evaluate(bindings);
   // best gets a copy because first is moved into the candidate in round 0. That way the first
   // argument is evaluated once and still goes through the NULL and NaN tests.
   SqlValue best = first;
   for (size_t i = 0; i < arguments.size(); ++i) {
      SqlValue candidate = i == 0 ? std::move(first) : arguments[i]->evaluate(bindings);
      if (candidate.isNull()) {
         // Returns before later arguments are evaluated. With both flags set, the earlier argument
         // decides: (NULL, NaN) gives NULL and (NaN, NULL) gives NaN.
         if (propagateNull) return SqlValue::makeDefault(type);
         continue;
      }
      // Otherwise NaN orders above every number, as in comparisons and as in generated code.
      if (propagateNaN && isDouble && std::isnan(candidate.getDoubleValue())) return relabel(candidate, type);
      // best is NULL only while no other value has been seen. GREATEST(NULL, 3, 7) without
      // propagateNull skips the NULL, takes 3 because best is NULL, then 7 because it is larger.
      // When all arguments are NULL, best stays NULL.
      if (best.isNull() || isBetter(candidate, best)) best = std::move(candidate);
   }
   return relabel(best, type);
}

std::unique_ptr<Expression> CaseExpression::Greatest::clone() const {
   return std::make_unique<Greatest>(cloneAll(arguments), collation, propagateNull, propagateNaN);
}

// Strictly further out: of values that compare equal (0 and -0) the first stays.
bool CaseExpression::Greatest::isBetter(const SqlValue& candidate, const SqlValue& best) const { return best.lessThan(candidate, collation).isTrue(); }

std::unique_ptr<Expression> CaseExpression::Least::clone() const { return std::make_unique<Least>(cloneAll(arguments), collation, propagateNull, propagateNaN); }

// The operands are swapped against Greatest, and the test is strict here too, so of equal values
// the first stays.
bool CaseExpression::Least::isBetter(const SqlValue& candidate, const SqlValue& best) const { return candidate.lessThan(best, collation).isTrue(); }

}
