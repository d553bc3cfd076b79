// CASE over substring tests of one value: evaluation, estimates, JSON form, hashing and equality.
#include "cts/algebra/conditional/CaseContainsAny.hpp"

#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/CollationMember.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/ObjectArrayMember.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Implements a CASE that searches one string for literal substrings and gives the result of the
// first case that matches. A node is either built whole by the four-argument constructor or
// created empty by the registered maker and filled by read; both take the node's type from the
// first case's result, and evaluate relabels the chosen result to it. The search terms are plain
// strings, not child expressions, so only the tested value, the results and the ELSE are optimised
// and enumerated. hash and equals both take the terms under the node's collation, which has to
// stay so for equal nodes to hash alike.
const bool registered = [] {
   PlanReader::registerExpression(ExpressionKind::CaseContainsAny,
                                  [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<CaseExpression::CaseContainsAny>(); });
   return true;
}();

// The length is narrowed to 32 bits, so a term has to stay below 4 GiB. Callers here pass strings
// that outlive the call they are used in, so the result may point at their bytes.
RuntimeString viewOf(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

// Walks the nested array by hand: [["ab", "cd"], ["x"]] becomes two groups, the first with two
// strings. Groups are appended, so terms has to come in empty.
void readTerms(json::IO& io, TermGroups& terms) {
   io.noteKey("case");
   const JSONNode* node = io.current().tryFindChild("case");
   if (!node) io.throwMissingKey("case");
   JSONArrayRange groups(*node);
   for (const JSONNode* group = groups.begin(); group; group = group->nextSibling.get()) {
      std::vector<std::string>& strings = terms.emplace_back();
      JSONArrayRange range(*group);
      for (const JSONNode* text = range.begin(); text; text = text->nextSibling.get()) strings.push_back(text->readString());
   }
}

// The counterpart of readTerms. A group without strings is still written, as an empty array,
// because it matches every non-NULL value and dropping it would change the result.
void writeTerms(json::IO& io, const TermGroups& terms) {
   io.getWriter().objectEntry("case");
   auto outer = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
   for (auto& group : terms) {
      auto inner = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
      for (auto& text : group) io.getWriter().stringValue(text);
      io.getWriter().endArray(inner);
   }
   io.getWriter().endArray(outer);
}

// Compares position by position, so the same terms in another order count as different even though
// they would match the same values. With a collation, strings it holds equal are equal here;
// without one the bytes decide.
bool termsEqual(const TermGroups& a, const TermGroups& b, const Collator* collation) {
   if (a.size() != b.size()) return false;
   for (size_t g = 0; g < a.size(); ++g) {
      if (a[g].size() != b[g].size()) return false;
      for (size_t i = 0; i < a[g].size(); ++i) {
         bool equal = collation ? StringRuntime::eqStringWithCollation(viewOf(a[g][i]), viewOf(b[g][i]), collation) : a[g][i] == b[g][i];
         if (!equal) return false;
      }
   }
   return true;
}

}

CaseExpression::CaseContainsAny::CaseContainsAny() : CaseExpression(Type()) {}

CaseExpression::CaseContainsAny::CaseContainsAny(std::unique_ptr<Expression> value, std::vector<Case>&& cases, std::unique_ptr<Expression> elseResult,
                                                 const Collator* collation)
   : CaseExpression(Type()), value(std::move(value)), cases(std::move(cases)), elseResult(std::move(elseResult)), collation(collation) {
   // The parameter of the same name has been moved from, so the member needs this->. The test
   // comes before the type is set because front() on an empty vector is undefined.
   if (this->cases.empty()) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "at least one branch expected"));
   type = this->cases.front().result->getType();
}

bool CaseExpression::CaseContainsAny::isConstant() const {
   // The terms need no test, being literals; a missing ELSE does not stand in the way either.
   if (!value->isConstant() || (elseResult && !elseResult->isConstant())) return false;
   return std::all_of(cases.begin(), cases.end(), [](const Case& c) { return c.result->isConstant(); });
}

std::unique_ptr<Expression> CaseExpression::CaseContainsAny::clone() const {
   std::vector<Case> copies;
   // The terms are copied as strings, the results cloned as expressions. The constructor then
   // derives the type again from the first copy.
   for (const Case& c : cases) copies.push_back({c.terms, c.result->clone()});
   return std::make_unique<CaseContainsAny>(value->clone(), std::move(copies), elseResult ? elseResult->clone() : nullptr, collation);
}

void CaseExpression::CaseContainsAny::read(json::IO& io) {
   // Clearing first keeps a second read from adding to old cases or leaving behind an ELSE that
   // the new input lacks.
   cases.clear();
   elseResult.reset();
   io.field("value", value, json::Required);
   collation = readCollation(io, true);
   readObjectArray(io, "cases", cases, [](json::IO& io, Case& c) {
      readTerms(io, c.terms);
      io.field("value", c.result, json::Required);
      // optimize, clone and evaluate dereference each result without a test, so a null one has to
      // be refused here.
      if (!c.result) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   });
   io.field("else", elseResult, json::Optional);
   if (!value) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   if (cases.empty()) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "at least one branch expected"));
   // Needs the checks above: there must be a first case, and its result must not be null.
   type = cases.front().result->getType();
}

void CaseExpression::CaseContainsAny::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("value", value);
   writeCollation(io, collation);
   writeObjectArray(io, "cases", cases, [](json::IO& io, const Case& c) {
      writeTerms(io, c.terms);
      io.field("value", c.result);
   });
   // The key is left out when there is no ELSE, which read accepts because it asks for it as
   // optional.
   if (elseResult) io.field("else", elseResult);
   io.getWriter().endObject(state);
}

void CaseExpression::CaseContainsAny::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   // The tested value is no condition; the results are the node's value.
   value->optimize(pass, value, false, inlineable);
   // Each child gets its own owning pointer as the slot, so it can put another expression in its
   // place.
   for (Case& c : cases) c.result->optimize(pass, c.result, asPredicate, inlineable);
   if (elseResult) elseResult->optimize(pass, elseResult, asPredicate, inlineable);
   // Has to stay last: folding may replace what slot holds, which is this node, and no member may
   // be used after that.
   foldIfConstant(slot, asPredicate);
}

std::shared_ptr<const ValueDistribution> CaseExpression::CaseContainsAny::getValueDistribution() const {
   // Computed on the first call and kept. Only the results and the ELSE count, since the tested
   // value merely selects among them.
   if (!distribution) {
      std::vector<const Expression*> results;
      for (const Case& c : cases) results.push_back(c.result.get());
      distribution = distinctResults(results, elseResult.get());
   }
   return distribution;
}

void CaseExpression::CaseContainsAny::enumerateInputs(const SlotCallback& callback) {
   callback(value);
   for (Case& c : cases) callback(c.result);
   if (elseResult) callback(elseResult);
}


SqlValue CaseExpression::CaseContainsAny::evaluate(const IUBindings* bindings) const {
   SqlValue tested = value->evaluate(bindings);
   if (!tested.isNull()) {
      RuntimeString text = tested.getRuntimeString();
      for (const Case& c : cases) {
         // One group is enough, but all of its strings must occur, in whatever order. With the
         // terms [["ab", "cd"], ["x"]], "cdab" matches through the first group and "xy" through
         // the second, while "ab" matches neither. A case without groups never matches.
         bool matches = std::any_of(c.terms.begin(), c.terms.end(), [&](const std::vector<std::string>& group) {
            return std::all_of(group.begin(), group.end(),
                               [&](const std::string& term) { return StringRuntime::containsSubstringWithCollation(text, viewOf(term), collation); });
         });
         // Only the chosen result is evaluated, so an error in another case's result is not
         // raised. Its type may differ from that of the first case, hence the relabelling.
         if (matches) return relabel(c.result->evaluate(bindings), type);
      }
   }
   if (elseResult) return relabel(elseResult->evaluate(bindings), type);
   return SqlValue::makeDefault(type);
}

uint64_t CaseExpression::CaseContainsAny::hash(ExpressionAnalysisContext& context) const {
   // The collation goes in by address, so hashes hold only within one process.
   uint64_t words[3] = {static_cast<uint64_t>(ExpressionKind::CaseContainsAny), context.hash(*value), reinterpret_cast<uint64_t>(collation)};
   uint64_t h = hashWords(words, words + 3);
   for (const Case& c : cases) {
      // The strings are chained through s without group borders, so [["a", "b"]] and [["a"],
      // ["b"]] hash alike and equals has to tell them apart. The same goes for nodes that differ
      // only in their case results.
      uint64_t s = 0;
      for (auto& group : c.terms)
         for (auto& term : group) s = StringRuntime::hashStringWithCollation(viewOf(term), s, collation);
      uint64_t pair[2] = {h, s};
      h = hashWords(pair, pair + 2);
   }
   if (elseResult) {
      uint64_t pair[2] = {h, context.hash(*elseResult)};
      h = hashWords(pair, pair + 2);
   }
   return h;
}

bool CaseExpression::CaseContainsAny::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::CaseContainsAny) return false;
   auto& node = static_cast<const CaseContainsAny&>(other);
   // The two negations compare whether an ELSE is present. Equal case counts are needed before the
   // loop below indexes both vectors.
   if (node.collation != collation || node.cases.size() != cases.size() || !node.elseResult != !elseResult) return false;
   for (size_t i = 0; i < cases.size(); ++i) {
      if (!termsEqual(cases[i].terms, node.cases[i].terms, collation)) return false;
      if (!Expression::analyzeChild(*cases[i].result, *node.cases[i].result, context)) return false;
   }
   if (!Expression::analyzeOptionalChild(elseResult.get(), node.elseResult.get(), context)) return false;
   return Expression::analyzeChild(*value, *node.value, context);
}

}
