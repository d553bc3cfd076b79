// Combining the substring tests of one value in a conjunction or disjunction into one ContainsAny,
// which searches the value once for all the patterns.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ContainsAny.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/rewrite/NormalForm.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <unordered_map>

namespace norda::algebra {

Setting<bool> useContainsAny(SettingOptions::Public, "use_containsany", "Combine multiple contains into one containsany", true);

namespace {

// A contains call whose pattern is a non-NULL string constant of a type other than char(1).
const BuiltinExpression* asCombinableContains(const Expression& e) {
   if (e.getKind() != ExpressionKind::BuiltinFunction) return nullptr;
   auto& call = static_cast<const BuiltinExpression&>(e);
   if (!call.isCallOf(FunctionDescriptor::contains) || call.getArguments()[1]->getKind() != ExpressionKind::Const) return nullptr;
   auto& pattern = static_cast<const Const&>(*call.getArguments()[1]);
   if (pattern.getValue().isNull()) return nullptr;
   Type type = pattern.getType();
   bool text = type.getTag() == TypeTag::Varchar || (type.getTag() == TypeTag::Char && type.getFirstModifier() != 1);
   return text ? &call : nullptr;
}

const std::string& patternOf(const BuiltinExpression& call) { return static_cast<const Const&>(*call.getArguments()[1]).getValue().getPayload(); }

// The tested value and collation of a term that takes part, or no value.
struct ContainsKey {
   const Expression* value = nullptr;
   const Collator* collation = nullptr;
};

ContainsKey keyOf(const Expression& term, bool disjunctive) {
   ContainsKey key;
   if (const BuiltinExpression* call = asCombinableContains(term)) {
      key = {call->getArguments()[0].get(), call->getCollation()};
   } else if (term.getKind() == ExpressionKind::ContainsAny) {
      auto& any = static_cast<const ContainsAny&>(term);
      // In a conjunction only a single group extends the group it joins.
      if (disjunctive || any.getTerms().size() == 1) key = {&any.getValue(), any.getCollation()};
   }
   // A volatile value is computed anew by each test and so is not one value.
   if (key.value && key.value->isVolatile()) key.value = nullptr;
   return key;
}

struct KeyHash {
   ExpressionAnalysisContext* context;
   size_t operator()(const Expression* e) const { return context->hash(*e); }
};

struct KeyEquals {
   ExpressionAnalysisContext* context;
   bool operator()(const Expression* a, const Expression* b) const { return context->equals(*a, *b); }
};

}

void NormalForm::combineContainsTests() {
   if (!useContainsAny.get()) return;
   CachingExpressionAnalysisContext context;
   std::unordered_multimap<const Expression*, uint32_t, KeyHash, KeyEquals> lookup(8, KeyHash{&context}, KeyEquals{&context});
   lookup.max_load_factor(1.0);
   size_t i = 0;
   while (i < clauses.size()) {
      if (clauses[i].size() != 1) {
         ++i;
         continue;
      }
      ContainsKey key = keyOf(*clauses[i][0], disjunctive);
      if (!key.value) {
         ++i;
         continue;
      }
      auto [first, last] = lookup.equal_range(key.value);
      auto match = std::find_if(first, last, [&](auto& entry) { return keyOf(*clauses[entry.second][0], disjunctive).collation == key.collation; });
      if (match == last) {
         lookup.emplace(key.value, static_cast<uint32_t>(i));
         ++i;
         continue;
      }
      // The entry stays valid: the target keeps its value object, only the node around it changes.
      mergeContainsClause(match->second, i);
   }
}

void NormalForm::mergeContainsClause(size_t target, size_t source) {
   std::unique_ptr<Expression>& t = clauses[target][0];
   if (t->getKind() != ExpressionKind::ContainsAny) {
      auto& call = static_cast<BuiltinExpression&>(*t);
      ContainsAny::TermGroups groups{{patternOf(call)}};
      const Collator* collation = call.getCollation();
      t = std::make_unique<ContainsAny>(std::move(call.getArguments()[0]), std::move(groups), collation);
   }
   auto& merged = static_cast<ContainsAny&>(*t);
   Expression& s = *clauses[source][0];
   if (s.getKind() != ExpressionKind::ContainsAny) {
      std::string pattern = patternOf(static_cast<BuiltinExpression&>(s));
      if (disjunctive)
         merged.appendTermGroups({{std::move(pattern)}});
      else
         merged.appendToLastGroup({std::move(pattern)});
   } else {
      ContainsAny::TermGroups groups = static_cast<ContainsAny&>(s).takeTerms();
      if (disjunctive)
         merged.appendTermGroups(std::move(groups));
      else
         merged.appendToLastGroup(std::move(groups.back()));
   }
   std::swap(clauses[source], clauses.back());
   clauses.pop_back();
}

}
