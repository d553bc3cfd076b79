// Contains-any tests: evaluation by substring search, the empty-term rewrite, JSON form, selectivity, hashing and equality.
#include "cts/algebra/ContainsAny.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <cmath>

namespace norda::json {

// An array of arrays of strings; reading appends.
template <>
struct ValueIO<algebra::ContainsAny::TermGroups> {
   // Keeps the nesting as it stands: an empty inner array becomes an empty group, which is not the
   // same as no group, since an empty group matches every non-NULL value.
   static void input(IO& io, algebra::ContainsAny::TermGroups& value) {
      JSONNode* array = &io.current();
      JSONArrayRange groups(*array);
      for (JSONNode* group = groups.begin(); group; group = group->nextSibling.get()) {
         // The reference stays valid while the group is filled, because the outer vector grows
         // only on the next round.
         auto& strings = value.emplace_back();
         JSONArrayRange terms(*group);
         for (JSONNode* term = terms.begin(); term; term = term->nextSibling.get()) strings.push_back(term->readString());
      }
      io.cursorVariable() = array;
   }
   static void output(IO& io, const algebra::ContainsAny::TermGroups& value) {
      auto state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
      for (auto& group : value) {
         auto groupState = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
         for (auto& term : group) io.getWriter().stringValue(term);
         io.getWriter().endArray(groupState);
      }
      io.getWriter().endArray(state);
   }
};

}

namespace norda::algebra {

namespace {

RuntimeString viewOf(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

}

// The base is initialized before the members, so value->getType() still reads the parameter before
// it is moved away. value must not be null.
ContainsAny::ContainsAny(std::unique_ptr<Expression>&& value, TermGroups&& terms, const Collator* collate)
   : Expression(Type(TypeTag::Bool, value->getType().isNullable())), value(std::move(value)), terms(std::move(terms)), collate(collate) {}

ContainsAny::ContainsAny(PlanReader&) : Expression(Type()) {}

// Further groups are alternatives, so they can only widen the test. Without the reset,
// getValueDistribution would go on returning the estimate for the smaller number of groups.
void ContainsAny::appendTermGroups(TermGroups&& groups) {
   for (auto& group : groups) terms.push_back(std::move(group));
   distribution.reset();
}

// Further terms are extra conditions on the last group and narrow it; earlier groups keep matching
// as before.
void ContainsAny::appendToLastGroup(std::vector<std::string>&& more) {
   // Without groups the test is FALSE for non-NULL values; the new group gives back() something to
   // refer to.
   if (terms.empty()) terms.emplace_back();
   for (auto& term : more) terms.back().push_back(std::move(term));
   distribution.reset();
}

std::unique_ptr<Expression> ContainsAny::clone() const { return std::make_unique<ContainsAny>(value->clone(), TermGroups(terms), collate); }

void ContainsAny::read(json::IO& io) {
   io.field("value", value);
   if (!value) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   // Reading the terms appends, and both optional fields may be absent, so old terms and the old
   // collation are cleared first.
   terms.clear();
   io.field("terms", terms, json::Optional);
   collate = nullptr;
   io.field("collate", collate, json::Optional);
   // Comes after the null check, as it dereferences value.
   type = Type(TypeTag::Bool, value->getType().isNullable());
}

void ContainsAny::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("value", value);
   io.field("terms", terms);
   // Left out when there is none, which read accepts as no collation.
   if (collate) io.field("collate", collate);
   io.getWriter().endObject(state);
}

void ContainsAny::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool nullAsFalse, const InlineableExpressions& inlineable) {
   value->optimize(pass, value, nullAsFalse, inlineable);
   for (auto& group : terms) {
      // Removes an empty term by moving the last one into its place, without advancing, so the
      // moved term is examined too. {"", "a", "b"} becomes {"b", "a"}: the order may change, which
      // leaves the result alone but matters to equals and hash.
      for (size_t i = 0; i < group.size();) {
         if (!group[i].empty()) {
            ++i;
            continue;
         }
         group[i] = std::move(group.back());
         group.pop_back();
      }
      // Also true for a group that was empty from the start.
      if (!group.empty()) continue;
      // Every non-NULL value contains all terms of an empty group.
      if (value->getType().isNullable())
         slot = std::make_unique<UnaryExpression>(std::move(value), FunctionDescriptor::trueOrNull);
      else
         slot = Const::createBool(true);
      // One group that holds for every non-NULL value decides the whole test, so the remaining
      // groups need no look. Assigning slot may have destroyed this node, so no member may be used
      // from here on.
      return;
   }
   foldIfConstant(slot, nullAsFalse);
}

// The estimate depends on the number of groups, not on their terms. One group gives 1 - 0.1 = 0.9;
// two give 1 - 0.1 * 0.55 = 0.945; three give 1 - 0.055 * 0.775, about 0.957. Each further group
// adds less, and the result stays below 1.
std::shared_ptr<const ValueDistribution> ContainsAny::getValueDistribution() const {
   if (!distribution) {
      double missing = 0.1;
      for (size_t k = 1; k < terms.size(); ++k) missing *= 1.0 - 0.9 * std::pow(0.5, static_cast<double>(k));
      distribution = std::make_shared<ValueDistribution::Selectivity>(1.0 - missing);
   }
   return distribution;
}

SqlValue ContainsAny::evaluate(const IUBindings* bindings) const {
   SqlValue input = value->evaluate(bindings);
   if (input.isNull()) return SqlValue::fromData(data128_t{}, true, type);
   RuntimeString haystack = input.getRuntimeString();
   // With no groups any_of yields FALSE; for an empty group all_of yields TRUE, in line with the
   // rewrite in optimize.
   bool found = std::any_of(terms.begin(), terms.end(), [&](const std::vector<std::string>& group) {
      return std::all_of(group.begin(), group.end(), [&](const std::string& term) { return StringRuntime::containsSubstringWithCollation(haystack, viewOf(term), collate); });
   });
   return SqlValue::fromInteger(found, type);
}

uint64_t ContainsAny::hash(ExpressionAnalysisContext& context) const {
   // The collation enters by address, as equals compares it, so the hash has no meaning beyond the
   // running process.
   uint64_t head[3] = {static_cast<uint64_t>(ExpressionKind::ContainsAny), context.hash(*value), reinterpret_cast<uint64_t>(collate)};
   uint64_t result = hashWords(head, head + 3);
   for (auto& group : terms) {
      uint64_t groupHash = 0;
      // Each term's hash seeds the next, so the order of terms counts. Folding the finished group
      // into the result keeps the groups apart as well: {{a, b}} and {{a}, {b}} take different
      // paths. Terms are hashed under the collation because equals compares them under it.
      for (auto& term : group) groupHash = StringRuntime::hashStringWithCollation(viewOf(term), groupHash, collate);
      uint64_t pair[2] = {result, groupHash};
      result = hashWords(pair, pair + 2);
   }
   return result;
}

bool ContainsAny::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::ContainsAny) return false;
   auto& test = static_cast<const ContainsAny&>(other);
   if (test.collate != collate || test.terms.size() != terms.size()) return false;
   for (size_t g = 0; g < terms.size(); ++g) {
      if (terms[g].size() != test.terms[g].size()) return false;
      for (size_t t = 0; t < terms[g].size(); ++t) {
         // Under a collation, terms that differ in their bytes may still be the same; without one
         // the bytes decide.
         bool same = collate ? StringRuntime::eqStringWithCollation(viewOf(terms[g][t]), viewOf(test.terms[g][t]), collate) : terms[g][t] == test.terms[g][t];
         if (!same) return false;
      }
   }
   return context.equals(*value, *test.value);
}

}
