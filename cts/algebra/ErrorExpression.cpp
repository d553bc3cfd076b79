// Error expressions: raising the stored error, their JSON form, the constant-folding step that makes them, and
// the folding of strict calls with a NULL operand, which only a raising constant prevents.
#include "cts/algebra/ErrorExpression.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "infra/util/JSONException.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Keeps a failure found while folding constants as an expression node, so that the error comes up
// when the value is computed and not while the plan is built. Folding evaluates a constant and
// puts either its value or a node with the caught exception into the slot. The NULL folding first
// runs the same evaluation as a probe, without changing the tree, to see whether an operand's
// error has to survive. Reading and writing carry the node through JSON, with the helpers here
// converting the code and the three texts.
Sqlstate decodeSqlstate(const std::string& code) {
   if (code.size() != 5) return makeSqlstate("HY000");
   uint32_t value = 0;
   for (char c : code) {
      // Base 36, with 0 to 9 as themselves and A to Z as 10 to 35; any other character counts as
      // 0. "22012" gives 2, 2, 0, 1, 2 and so 3452582. Five digits stay below 36^5 = 60466176, so
      // 32 bits suffice.
      uint32_t digit = c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0') : c >= 'A' && c <= 'Z' ? static_cast<uint32_t>(c - 'A') + 10 : 0;
      value = value * 36 + digit;
   }
   return Sqlstate{value};
}

void writeText(JSONDocWriter& writer, const char* key, const LocalizedString& text) {
   writer.objectEntry(key);
   // An empty text becomes null, which readText turns back into an empty text.
   if (text.empty()) {
      writer.nullValue();
      return;
   }
   auto state = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("original");
   writer.stringValue(text.original());
   writer.objectEntry("translation");
   writer.stringValue(text.localized());
   writer.endObject(state);
}

LocalizedString readText(const JSONNode& parent, const char* key) {
   const JSONNode& node = parent.findChild(key);
   if (node.type == JSONNode::Null) return {};
   if (node.type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "message object expected for '{0}'", key));
   return LocalizedString(std::string(node.findChild("original").asString()), std::string(node.findChild("translation").asString()));
}

}

bool isCompileTimeLimitation(Sqlstate state) { return state == makeSqlstate("0A000") || state == makeSqlstate("25P01"); }

ErrorExpression::ErrorExpression() : Expression(Type()) { exception.state = makeSqlstate("HY000"); }

ErrorExpression::ErrorExpression(Type type, const RuntimeException& exception) : Expression(type), exception(exception) {}

std::unique_ptr<Expression> ErrorExpression::clone() const { return std::make_unique<ErrorExpression>(type, exception); }

void ErrorExpression::read(json::IO& io) {
   io.field("type", type, json::Required);
   const JSONNode& object = io.current().findChild("exception");
   if (object.type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "exception object expected"));
   exception = RuntimeException();
   exception.state = decodeSqlstate(std::string(object.findChild("code").asString()));
   exception.message = readText(object, "message");
   exception.detail = readText(object, "detail");
   exception.hint = readText(object, "hint");
}

void ErrorExpression::write(json::IO& io) const {
   JSONDocWriter& writer = io.getWriter();
   auto state = writer.beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   // A copy, because type is const in this method while io.field also serves reading and so takes
   // an object it can change.
   Type written = type;
   io.field("type", written);
   writer.objectEntry("exception");
   auto inner = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("code");
   writer.stringValue(toString(exception.state));
   writeText(writer, "message", exception.message);
   writeText(writer, "detail", exception.detail);
   writeText(writer, "hint", exception.hint);
   writer.endObject(inner);
   writer.endObject(state);
}

SqlValue ErrorExpression::evaluate(const IUBindings*) const { throw RuntimeException(exception); }

uint64_t ErrorExpression::hash(ExpressionAnalysisContext&) const { return reinterpret_cast<uint64_t>(this); }

bool raisesWhereFolded(const Expression& expression) {
   bool raises = false;
   expression.enumerate([&](const Expression& part) {
      if (raises) return EnumerationMode::SkipInputs;
      // Descends only until a part is constant: in b + 1 / 0 the sum and b are passed over, and 1
      // / 0 is evaluated.
      if (!part.isConstant()) return EnumerationMode::Continue;
      if (part.canThrow()) {
         try {
            part.evaluate();
         } catch (const RuntimeException&) {
            raises = true;
         }
      }
      // The constant was judged as a whole, so an error inside it counts only if it gets out of
      // the whole.
      return EnumerationMode::SkipInputs;
   });
   return raises;
}

bool isConditional(const Expression& expression) {
   switch (expression.getKind()) {
      case ExpressionKind::Case:
      case ExpressionKind::SimpleCase:
      case ExpressionKind::Coalesce:
      case ExpressionKind::NullIf:
      case ExpressionKind::Greatest:
      case ExpressionKind::Least: return true;
      case ExpressionKind::UnaryFunction:
      case ExpressionKind::BinaryFunction:
      case ExpressionKind::BuiltinFunction:
      case ExpressionKind::Comparison:
      case ExpressionKind::Cast: {
         bool conditional = false;
         // The walk cannot be stopped early; testing the flag first at least spares the recursion
         // once an input has answered yes.
         expression.enumerateInputs([&](const Expression& input) { conditional = conditional || isConditional(input); });
         return conditional;
      }
      default: return false;
   }
}

bool foldNullOperand(std::unique_ptr<Expression>& slot, std::span<const OptimizedOperand> operands, bool asPredicate) {
   // One operand must meet both conditions: a NULL that was written directly, without a CASE, does
   // not start this folding.
   if (std::none_of(operands.begin(), operands.end(), [&](const OptimizedOperand& o) { return o.conditional && isNullConstant(*o.operand); }))
      return false;
   // With CASE WHEN true THEN NULL END as one operand, b as the other lets the call become NULL,
   // while 1 / 0 as the other raises here and keeps the call.
   if (std::any_of(operands.begin(), operands.end(), [&](const OptimizedOperand& o) { return !isNullConstant(*o.operand) && raisesWhereFolded(*o.operand); }))
      return false;
   // The type is read before the assignment destroys the old call. The operand pointers lead into
   // that call, so callers must not use them after a true answer.
   slot = Const::create(SqlValue::makeDefault(slot->getType().withNullable(true)), asPredicate);
   return true;
}

bool foldIfConstant(std::unique_ptr<Expression>& slot, bool asPredicate) {
   if (!slot->isConstant()) return false;
   try {
      // Evaluation finishes before the slot is touched, so a raised error leaves the old
      // expression in place for the handler.
      SqlValue value = slot->evaluate();
      slot = Const::create(std::move(value), asPredicate);
   } catch (const RuntimeException& e) {
      if (isCompileTimeLimitation(e.state)) return false;
      // An error node is constant itself: folding it again raises, puts in a new node with the
      // same error and returns true. A caller that repeats until nothing is replaced would
      // therefore not end.
      slot = std::make_unique<ErrorExpression>(slot->getType(), e);
   }
   return true;
}

}
