// Comparisons: evaluation through the compile-time comparisons of values, optimisation, JSON form, hashing and equality.
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/IUSet.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "cts/algebra/CollationMember.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra {

namespace {
// Compares two operand expressions and yields a Bool, covering the plan format, simplification,
// row estimates and evaluation. A node built for reading has no operands until read fills them,
// and the methods that work on operands rely on both being set. optimize simplifies the operands
// first and then the comparison, which it may replace through the owning slot. Evaluation leaves
// NULL and collation handling to SqlValue. hash and equals treat a comparison and its mirrored
// form as the same expression.
constexpr EnumMapper::Entry modeNames[] = {{"=", 0}, {"<>", 1}, {"is", 2}, {"is not", 3}, {"<", 4}, {"<=", 5}, {">", 6}, {">=", 7}};
constexpr EnumMapper modeMapper(modeNames);
}

Comparison::Comparison() : Expression(Type(TypeTag::Bool, false)) {}

bool Comparison::equalOperandsAreInterchangeable() const {
   // No collation at all passes this test, just like one of bytewise strength.
   if (collation && collation->strength != Collator::byteWiseStrength) return false;
   return !codegen::arrayrules::hasLooselyEqualValues(left->getType()) && !codegen::arrayrules::hasLooselyEqualValues(right->getType());
}

Comparison::Comparison(std::unique_ptr<Expression> left, std::unique_ptr<Expression> right, Mode mode, const Collator* collation)
   : Expression(Type(TypeTag::Bool, false)), left(std::move(left)), right(std::move(right)), mode(mode), collation(collation) {
   // The parameters left and right are already moved from; updateType works on the members, which
   // must not be null.
   updateType();
}

void Comparison::updateType() {
   // The null-safe modes answer TRUE or FALSE even for NULL operands. So with a nullable x, "x =
   // 5" is a nullable Bool while "x is 5" is NOT NULL.
   bool nullSafe = mode == Mode::Is || mode == Mode::IsNot;
   type = Type(TypeTag::Bool, !nullSafe && (left->getType().isNullable() || right->getType().isNullable()));
}

std::unique_ptr<Expression> Comparison::clone() const { return std::make_unique<Comparison>(left->clone(), right->clone(), mode, collation); }

void Comparison::read(json::IO& io) {
   std::string name;
   io.field("mode", name, json::Required);
   int32_t value = modeMapper.valueOf(name.c_str());
   if (value == EnumMapper::noValue) throw JSONException(LocalizedString("norda/infra/util/JSONMapping", "unknown enum value '{0}'", name));
   // The numbers in modeNames are the enumerators' own values, so a plain cast suffices. A new or
   // reordered Mode needs the same change in that table, which write uses as well.
   mode = static_cast<Mode>(value);
   io.field("left", left, json::Required);
   io.field("right", right, json::Required);
   // Has to come before updateType, which dereferences both operands.
   if (!left || !right) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   if (const JSONNode* collate = io.current().tryFindChild("collate"); collate && collate->type != JSONNode::Null)
      throw JSONException(LocalizedString("norda/cts/algebra/Expression", "invalid collation name {0}", collate->asString()));
   updateType();
}

void Comparison::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.getWriter().objectEntry("mode");
   io.getWriter().stringValue(modeMapper.nameOf(static_cast<int32_t>(mode)));
   io.field("left", left);
   io.field("right", right);
   writeCollationIfSet(io, collation);
   io.getWriter().endObject(state);
}

namespace {

// Gives the mode that keeps the result when the operands trade places: 3 < x becomes x > 3. This
// differs from negate, which would turn < into >=.
Comparison::Mode mirrored(Comparison::Mode mode) {
   using M = Comparison::Mode;
   switch (mode) {
      case M::Less: return M::Greater;
      case M::Greater: return M::Less;
      case M::LessOrEqual: return M::GreaterOrEqual;
      case M::GreaterOrEqual: return M::LessOrEqual;
      default: return mode;
   }
}

bool isSymmetric(Comparison::Mode mode) { return mode == Comparison::Mode::Equal || mode == Comparison::Mode::NotEqual || mode == Comparison::Mode::Is || mode == Comparison::Mode::IsNot; }

}

// The type can stay as it is because no pair crosses between the null-safe modes and the others,
// the only property of the mode that updateType looks at.
void Comparison::negate() {
   switch (mode) {
      case Mode::Equal: mode = Mode::NotEqual; break;
      case Mode::NotEqual: mode = Mode::Equal; break;
      case Mode::Is: mode = Mode::IsNot; break;
      case Mode::IsNot: mode = Mode::Is; break;
      case Mode::Less: mode = Mode::GreaterOrEqual; break;
      case Mode::LessOrEqual: mode = Mode::Greater; break;
      case Mode::Greater: mode = Mode::LessOrEqual; break;
      case Mode::GreaterOrEqual: mode = Mode::Less; break;
   }
}

void Comparison::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   // Asked before the operands are optimized, since that may replace them; foldNullOperand is
   // given these earlier answers.
   const bool leftConditional = isConditional(*left), rightConditional = isConditional(*right);
   // Operands are values, not conditions, hence asPredicate false. With true, a NULL Bool constant
   // would become FALSE, and "NULL = FALSE" would turn from NULL into TRUE.
   left->optimize(pass, left, false, inlineable);
   right->optimize(pass, right, false, inlineable);
   // Optimized operands may differ in nullability from the ones they replace.
   updateType();
   if (foldIfConstant(slot, asPredicate)) return;
   const OptimizedOperand operands[] = {{left.get(), leftConditional}, {right.get(), rightConditional}};
   // To the null-safe modes NULL is an ordinary value, so a NULL operand alone does not settle
   // them: "NULL is NULL" is TRUE.
   if (mode != Mode::Is && mode != Mode::IsNot && foldNullOperand(slot, operands, asPredicate)) return;
   // Two evaluations of a volatile operand may differ, so a volatile self-comparison is no such thing; one of a
   // value that may raise an error (a division by zero) is computed, so that the client sees the error.
   if (!isVolatile() && !left->canThrow() && Expression::analyzeWithoutCache(*left, *right)) {
      switch (mode) {
         // The slot owns this node, so assigning it destroys the object. Nothing may touch a
         // member afterwards, hence the immediate return.
         case Mode::Is: slot = Const::createBool(true); return;
         case Mode::IsNot: slot = Const::createBool(false); return;
         case Mode::NotEqual:
         case Mode::Less:
         case Mode::Greater:
            // x < x is FALSE, or NULL when x is NULL. A condition rejects the row either way, but
            // as a value the NULL must survive, so the comparison is then kept.
            if (asPredicate) {
               slot = Const::createBool(false);
               return;
            }
            break;
         default:
            // "=", "<=" and ">=" of a value with itself hold unless it is NULL.
            if (asPredicate) {
               // The operand is moved out before the slot is assigned, so it outlives this node.
               slot = std::make_unique<UnaryExpression>(std::move(left), FunctionDescriptor::isNotNull);
               return;
            }
            break;
      }
   }
   // Moving the constant to the right needs the mirrored mode: 5 <= x becomes x >= 5. It precedes
   // adjustConstantOperand, which handles a constant on the right only.
   if (left->isConstant() && !right->isConstant()) {
      std::swap(left, right);
      mode = mirrored(mode);
   }
   if (rewriteExtractYear(slot, asPredicate)) return;
   // Stays last because it may replace the slot and with it this node.
   if (pass == OptimizerPass::PredicatePushdown) adjustConstantOperand(slot, asPredicate);
}

bool Comparison::isKeyPredicate() const {
   auto isKey = [](const Expression& operand) {
      std::shared_ptr<const ValueDistribution> distribution = operand.getValueDistribution();
      // An operand without a distribution counts as not being a key.
      return distribution && distribution->getKind() == ValueDistribution::Kind::Key;
   };
   return isKey(*left) || isKey(*right);
}

std::shared_ptr<const ValueDistribution> Comparison::getValueDistribution() const {
   if (distribution) return distribution;
   double fraction = 1.0;
   if (Expression::analyzeWithoutCache(*left, *right)) {
      switch (mode) {
         case Mode::Equal:
         case Mode::LessOrEqual:
         case Mode::GreaterOrEqual: {
            // The value compares with itself unless it is NULL.
            ValueDistribution::Unknown unknown;
            auto own = left->getValueDistribution();
            const ValueDistribution& values = own ? *own : unknown;
            // The selectivity against a NULL constant serves as the share of NULLs: if it is 0.1,
            // x = x is estimated to hold for 0.9 of the rows.
            fraction = 1.0 - values.getEqualitySelectivity(ValueDistribution::ConstNull());
            break;
         }
         case Mode::Is: fraction = 1.0; break;
         // "<>", "is not", "<" and ">" are not TRUE for any value compared with itself.
         default: fraction = 0.0; break;
      }
   } else {
      ValueDistribution::Unknown unknown;
      auto l = left->getValueDistribution(), r = right->getValueDistribution();
      // a and b are only references, so l, r and unknown must stay alive until the switch has
      // finished.
      const ValueDistribution& a = l ? *l : unknown;
      const ValueDistribution& b = r ? *r : unknown;
      switch (mode) {
         case Mode::Equal: fraction = a.getEqualitySelectivity(b); break;
         case Mode::NotEqual: fraction = 1.0 - a.getEqualitySelectivity(b); break;
         case Mode::Is: fraction = a.getNullSafeEqualitySelectivity(b); break;
         case Mode::IsNot: fraction = 1.0 - a.getNullSafeEqualitySelectivity(b); break;
         case Mode::Less:
         // "<" and "<=" share one estimate; equal values are not added for the latter. The greater
         // modes below ask the same question with the operands exchanged.
         case Mode::LessOrEqual: fraction = a.getLessThanSelectivity(b); break;
         case Mode::Greater:
         case Mode::GreaterOrEqual: fraction = b.getLessThanSelectivity(a); break;
      }
   }
   distribution = std::make_shared<ValueDistribution::Selectivity>(fraction);
   return distribution;
}

void Comparison::enumerateInputs(const SlotCallback& callback) {
   callback(left);
   callback(right);
}

SqlValue Comparison::evaluate(const IUBindings* bindings) const {
   // Both operands are evaluated whatever the first one gives, so an error in the right one
   // surfaces even when the left one is NULL.
   SqlValue l = left->evaluate(bindings);
   SqlValue r = right->evaluate(bindings);
   switch (mode) {
      case Mode::Equal: return l.equal(r, collation);
      case Mode::NotEqual: return l.notEqual(r, collation);
      case Mode::Is: return l.isNotDistinctFrom(r, collation);
      case Mode::IsNot: return l.isDistinctFrom(r, collation);
      case Mode::Less: return l.lessThan(r, collation);
      case Mode::LessOrEqual: return l.lessOrEqual(r, collation);
      case Mode::Greater: return r.lessThan(l, collation);
      case Mode::GreaterOrEqual: return r.lessOrEqual(l, collation);
   }
   // Reached only if mode holds a value outside the enumeration, as each enumerator returns above.
   return SqlValue();
}

bool Comparison::isNullRejecting() const {
   if (mode == Mode::Is || mode == Mode::IsNot) return false;
   // Each operand that reads IUs must reject their NULLs: y = CASE WHEN x > 0 THEN y ELSE y END is TRUE with x NULL.
   auto rejects = [](const Expression& operand) { return operand.isNullOnNullInput() || operand.collectInputs().empty(); };
   // x = 5 qualifies if x passes the first test, because the constant reads no IU and passes the
   // second.
   return rejects(*left) && rejects(*right);
}

uint64_t Comparison::hash(ExpressionAnalysisContext& context) const {
   uint64_t leftHash = context.hash(*left), rightHash = context.hash(*right);
   // The collation is left out of the hash. Comparisons that differ only in it collide, and equals
   // tells them apart.
   uint64_t words[4] = {static_cast<uint64_t>(ExpressionKind::Comparison), static_cast<uint64_t>(mode), leftHash, rightHash};
   if (mode == Mode::Greater || mode == Mode::GreaterOrEqual) {
      words[1] = static_cast<uint64_t>(mirrored(mode));
      std::swap(words[2], words[3]);
   } else if (isSymmetric(mode) && words[2] > words[3]) {
      // Sorting by hash makes the operand order irrelevant: operands hashing to 9 and 4 contribute
      // 4, 9 in either order. hash and equals must accept the same swaps, or equal expressions
      // would hash differently.
      std::swap(words[2], words[3]);
   }
   return hashWords(words, words + 4);
}

bool Comparison::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::Comparison) return false;
   auto& comparison = static_cast<const Comparison&>(other);
   // Compares collator addresses, so two separate collator objects count as different even if they
   // behave alike.
   if (comparison.collation != collation) return false;
   auto sameOrder = [&] { return context.equals(*left, *comparison.left) && context.equals(*right, *comparison.right); };
   auto swappedOrder = [&] { return context.equals(*left, *comparison.right) && context.equals(*right, *comparison.left); };
   if (!isSymmetric(mode)) {
      if (comparison.mode == mode) return sameOrder();
      // Matches a < b with b > a: the modes mirror each other and the operands are compared
      // crosswise.
      return comparison.mode == mirrored(mode) && swappedOrder();
   }
   if (comparison.mode != mode) return false;
   uint64_t l = context.hash(*left), r = context.hash(*right), otherL = context.hash(*comparison.left), otherR = context.hash(*comparison.right);
   // The hashes screen out mismatches before the costlier structural comparison. If this order
   // fails, the crosswise one is still tried, so a = b matches b = a even when all the hashes
   // coincide.
   if (l == otherL && r == otherR && sameOrder()) return true;
   if (r != otherL || l != otherR) return false;
   return swappedOrder();
}

}
