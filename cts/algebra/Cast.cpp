// Casts: evaluation through the cast kernels, folding and merging, JSON form, hashing and equality.
#include "cts/algebra/Cast.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/infra/LaterRuns.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

namespace norda::algebra {

namespace {
constexpr EnumMapper::Entry modeNames[] = {{"trap", 0}, {"mask", 1}, {"knownsafe", 2}};
constexpr EnumMapper modeMapper(modeNames);

// character(1) is never one: it holds a single character.
bool isStringWithoutLimit(Type type) {
   switch (type.getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return type.getFirstModifier() == 0;
      default: return false;
   }
}

// Decimal places a value of the type prints with: a numeric's scale, none for the other types.
uint32_t printedScale(Type type) { return type.getTag() == TypeTag::Numeric ? type.getSecondModifier() : 0; }

// A conversion of a distribution's values: constants become one distinct value, truth values one or two.
std::shared_ptr<const ValueDistribution> forConvertedValue(const std::shared_ptr<const ValueDistribution>& input) {
   using Kind = ValueDistribution::Kind;
   switch (input->getKind()) {
      case Kind::Selectivity:
      case Kind::ConstInt:
      case Kind::ConstDouble:
      case Kind::ConstString: return std::make_shared<ValueDistribution::DistinctCount>(input->getDistinctCount());
      default: return input;
   }
}
}

bool Cast::readsSettings(Type from, Type to) {
   // The elements of an array are read and written as the values themselves.
   using codegen::arrayrules::elementOf;
   using codegen::arrayrules::isArrayTag;
   if (isArrayTag(to.getTag())) return readsSettings(isArrayTag(from.getTag()) ? elementOf(from) : from, elementOf(to));
   if (isArrayTag(from.getTag())) return to.isString() && readsSettings(elementOf(from), to);
   if (from.isString()) {
      switch (to.getTag()) {
         case TypeTag::Date:
         case TypeTag::Time:
         case TypeTag::Timestamp:
         case TypeTag::TimestampTZ:
         case TypeTag::Interval: return true;
         default: return false;
      }
   }
   return from.getTag() == TypeTag::Interval && to.isString();
}

Cast::Cast() : Expression(Type()) {}

Cast::Cast(std::unique_ptr<Expression> operand, Type target, Mode mode) : Expression(target), operand(std::move(operand)), mode(mode) {}

std::unique_ptr<Expression> Cast::clone() const { return std::make_unique<Cast>(operand->clone(), type, mode); }

void Cast::read(json::IO& io) {
   io.field("value", operand, json::Required);
   if (!operand) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   io.field("type", type, json::Required);
   std::string name;
   io.field("errorHandling", name, json::Required);
   int32_t value = modeMapper.valueOf(name.c_str());
   if (value == EnumMapper::noValue) throw JSONException(LocalizedString("norda/infra/util/JSONMapping", "unknown enum value '{0}'", name));
   mode = static_cast<Mode>(value);
}

void Cast::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("value", operand);
   Type target = type;
   io.field("type", target);
   io.getWriter().objectEntry("errorHandling");
   io.getWriter().stringValue(modeMapper.nameOf(static_cast<int32_t>(mode)));
   io.getWriter().endObject(state);
}

void Cast::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   operand->optimize(pass, operand, asPredicate, inlineable);
   if (!cutsConstantText() && foldIfConstant(slot, asPredicate)) return;
   if (type == operand->getType()) {
      slot = std::move(operand);
      return;
   }
   if ((pass != OptimizerPass::Unnesting && pass != OptimizerPass::PredicatePushdown) || operand->getKind() != ExpressionKind::Cast) return;
   auto& inner = static_cast<Cast&>(*operand);
   Type source = inner.operand->getType(), middle = inner.type;
   if (!codegen::CastRules::findCast(source, type)) return;
   // The inner conversion must lose nothing, or produce unbounded text that a lossless direct conversion matches.
   if (!codegen::CastRules::isLossless(source, middle) && !(isStringWithoutLimit(middle) && codegen::CastRules::isLossless(source, type))) return;
   // Text shows the middle type's decimal places: 3::smallint::numeric(12,3)::text is 3.000, not 3.
   if (type.isString() && printedScale(source) != printedScale(middle)) return;
   inner.type = type;
   inner.mode = codegen::CastRules::castCannotFail(source, type) ? Mode::KnownSafe : mode;
   inner.distribution.reset();
   std::unique_ptr<Expression> merged = std::move(operand);
   slot = std::move(merged);
}

bool Cast::isConstant() const {
   if (!operand->isConstant()) return false;
   TypeTag from = operand->getType().getTag(), to = type.getTag();
   if (from == to) return true;
   // A NULL converts to NULL in any zone, an untyped literal as the query is analysed.
   if (from == TypeTag::Void || from == TypeTag::Unknown) return true;
   if (from == TypeTag::TimestampTZ) return false;
   if (LaterRuns::planning() && readsSettings(operand->getType(), type)) return false;
   // Text names its instant as the query is analysed, as a literal does; a date or timestamp names its
   // instant in the zone of the run.
   return to != TypeTag::TimestampTZ || operand->getType().isString();
}

bool Cast::cutsConstantText() const {
   // character(1) holds one character.
   const uint32_t limit = type.getTag() == TypeTag::Char1 ? 1
                          : type.getTag() == TypeTag::Varchar || type.getTag() == TypeTag::Char ? type.getFirstModifier()
                                                                                                  : 0;
   if (operand->getKind() != ExpressionKind::Const || !operand->getType().isString() || operand->getType().getTag() == TypeTag::Char1)
      return false;
   const SqlValue& value = static_cast<const Const&>(*operand).getValue();
   if (value.isNull()) return false;
   // The elements of an array of limited strings are cut by a cast and refused by a column, as the strings themselves.
   if (codegen::arrayrules::isArrayTag(type.getTag())) return codegen::arrayrules::hasLimitedStringElements(type);
   if (limit == 0) return false;
   std::string_view text = value.getPayload();
   auto length = static_cast<unsigned>(text.size());
   unsigned kept = StringRuntime::limitRawString(text.data(), length, limit, false);
   return text.find_first_not_of(' ', kept) != std::string_view::npos;
}

std::shared_ptr<const ValueDistribution> Cast::getValueDistribution() const {
   if (!distribution) distribution = forConvertedValue(operand->getValueDistribution());
   return distribution;
}

SqlValue Cast::evaluate(const IUBindings* bindings) const {
   return operand->evaluate(bindings).castTo(type, static_cast<ErrorHandling::Type>(static_cast<uint8_t>(mode)));
}

uint64_t Cast::hash(ExpressionAnalysisContext& context) const {
   uint64_t words[7] = {static_cast<uint64_t>(ExpressionKind::Cast), context.hash(*operand), static_cast<uint64_t>(type.getTag()),
                        type.getFirstModifier(), type.getSecondModifier(), type.isNullable(), static_cast<uint64_t>(mode)};
   return hashWords(words, words + 7);
}

bool Cast::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::Cast) return false;
   auto& cast = static_cast<const Cast&>(other);
   return cast.type == type && cast.mode == mode && context.equals(*operand, *cast.operand);
}

}
