// IU references: the user lists of IUs, inlining, evaluation under bindings, hashing and equality.
#include "cts/algebra/IURef.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/optimizer/CannotEvaluate.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::algebra {

// Keeps each attached reference threaded on its IU's user list, so that a dying IU can detach its
// readers. link pushes at the head and unlink closes the gap; both work on the current iu, so a
// change of IU has to go unlink, assign, link. The other methods only read iu, to inline a
// replacement, look up a bound value or compare through the context's representatives.
IURef::IURef() : Expression(Type()) {}

IURef::IURef(const IU* iu) : Expression(iu->getType()), iu(iu) { link(); }

// The list pointers are not copied, since the copy needs its own place in the user list.
IURef::IURef(const IURef& other) : Expression(other.type), iu(other.iu) {
   if (iu) link();
}

IURef::~IURef() {
   if (iu) unlink();
   iu = nullptr;
}

void IURef::link() {
   prevUser = nullptr;
   nextUser = iu->firstUser;
   if (nextUser) nextUser->prevUser = this;
   iu->firstUser = this;
}

void IURef::unlink() {
   if (prevUser)
      prevUser->nextUser = nextUser;
   else
      iu->firstUser = nextUser;
   if (nextUser) nextUser->prevUser = prevUser;
   nextUser = prevUser = nullptr;
}

void IURef::setIU(const IU* newIU) {
   // Must precede the assignment: when this reference is the head, unlink writes to the old IU's
   // firstUser.
   if (iu) unlink();
   iu = newIU;
   if (iu) link();
}

std::unique_ptr<Expression> IURef::clone() const {
   auto copy = std::make_unique<IURef>(iu);
   return copy;
}

void IURef::read(json::IO& io) {
   const IU* target = nullptr;
   io.field("iu", target, json::Required);
   setIU(target);
   // setIU leaves the type alone, so it is taken over here; a null target leaves the reference
   // detached with its type unchanged.
   if (target) type = target->getType();
}

void IURef::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   const IU* target = iu;
   io.field("iu", target, json::Required);
   io.getWriter().endObject(state);
}

void IURef::collectInputs(IUSet& out) const { out.insert(iu); }

void IURef::optimize(OptimizerPass, std::unique_ptr<Expression>& slot, bool, const InlineableExpressions& inlineable) {
   auto it = inlineable.find(iu);
   if (it == inlineable.end()) return;
   // Destroys this reference: nothing may touch it afterwards.
   slot = it->second->clone();
}

std::shared_ptr<const ValueDistribution> IURef::getValueDistribution() const {
   if (iu && iu->getDistribution()) return iu->getDistribution();
   return cachedOrUnknownDistribution();
}

SqlValue IURef::evaluate(const IUBindings* bindings) const {
   if (bindings) {
      auto it = bindings->find(iu);
      if (it != bindings->end()) return it->second;
   }
   raiseCannotEvaluate();
}

uint64_t IURef::hash(ExpressionAnalysisContext& context) const {
   // Built from the same representative that equals compares, so references equal under one
   // context also hash alike. The value comes from an address and may differ between runs.
   uint64_t words[2] = {static_cast<uint64_t>(ExpressionKind::IURef), reinterpret_cast<uint64_t>(context.representative(iu))};
   return hashWords(words, words + 2);
}

bool IURef::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::IURef) return false;
   return context.representative(iu) == context.representative(static_cast<const IURef&>(other).iu);
}

}
