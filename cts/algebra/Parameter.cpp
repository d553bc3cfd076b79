// Statement parameters and session values: JSON form, hashing, equality and the refusal of compile-time values.
#include "cts/algebra/Parameter.hpp"

#include "cts/algebra/PlanJSON.hpp"
#include "cts/optimizer/CannotEvaluate.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda::algebra {

namespace {
// Represents values that become known only when a statement runs, as leaves of an expression tree.
// A numbered parameter carries an id and a type; a session value carries a kind, from which its
// type is derived whenever it is built or read. Both store themselves as JSON objects and hash and
// compare by expression kind plus id or session kind. Evaluation is refused for numbered
// parameters and user names, while the current date and time can be computed once bindings are
// supplied.
constexpr EnumMapper::Entry kindNames[] = {{"", 0},           {"currentdate", 1}, {"currenttime", 2},     {"currenttimestamp", 3},
                                           {"currentuser", 4}, {"sessionuser", 5}, {"startuptimestamp", 6}};
constexpr EnumMapper kindMapper(kindNames);
}

std::shared_ptr<const ValueDistribution> Parameter::getValueDistribution() const {
   // Built on first request and kept, so later callers share the same object.
   if (!distribution) distribution = std::make_shared<ValueDistribution::DistinctCount>(1.0);
   return distribution;
}

void Parameter::ExplicitParameter::read(json::IO& io) {
   int64_t number = 0;
   io.field("id", number, json::Required);
   // The number is read into 64 bits first, so that one too large for the 32-bit id is seen rather
   // than truncated: 4294967296 would otherwise become 0.
   if (number < 0 || number > UINT32_MAX) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "parameter number {0} out of range", number));
   id = static_cast<uint32_t>(number);
   io.field("type", type, json::Required);
}

void Parameter::ExplicitParameter::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   int64_t number = id;
   Type written = type;
   io.field("id", number);
   io.field("type", written);
   io.getWriter().endObject(state);
}

SqlValue Parameter::ExplicitParameter::evaluate(const IUBindings*) const { raiseCannotEvaluate(); }

uint64_t Parameter::ExplicitParameter::hash(ExpressionAnalysisContext&) const {
   // The type is left out because equals ignores it too; two parameters that compare equal must
   // hash alike.
   uint64_t words[2] = {static_cast<uint64_t>(ExpressionKind::Parameter), id};
   return hashWords(words, words + 2);
}

bool Parameter::ExplicitParameter::equals(const Expression& other, ExpressionAnalysisContext&) const {
   // The kind test has to come first, as it is what makes the cast valid.
   return other.getKind() == ExpressionKind::Parameter && static_cast<const ExplicitParameter&>(other).id == id;
}

Parameter::Builtin::Builtin(BuiltinKind kind) : Parameter(typeOf(kind)), kind(kind) {}

Type Parameter::Builtin::typeOf(BuiltinKind kind) {
   switch (kind) {
      case BuiltinKind::CurrentDate: return Type(TypeTag::Date, false);
      case BuiltinKind::CurrentTime: return Type(TypeTag::Time, false);
      case BuiltinKind::CurrentTimestamp:
      case BuiltinKind::StartupTimestamp: return Type(TypeTag::TimestampTZ, false);
      case BuiltinKind::CurrentUser:
      case BuiltinKind::SessionUser: return Type(TypeTag::Varchar, false);
      default: return Type();
   }
}

void Parameter::Builtin::read(json::IO& io) {
   std::string name;
   io.field("kind", name, json::Required);
   int32_t value = kindMapper.valueOf(name.c_str());
   if (value == EnumMapper::noValue) throw JSONException(LocalizedString("norda/infra/util/JSONMapping", "unknown enum value '{0}'", name));
   kind = static_cast<BuiltinKind>(value);
   // The type is not part of the JSON and has to be derived again; without this the object would
   // keep the default type from the reading constructor.
   type = typeOf(kind);
}

void Parameter::Builtin::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.getWriter().objectEntry("kind");
   const char* name = kindMapper.nameOf(static_cast<int32_t>(kind));
   io.getWriter().stringValue(name ? name : "");
   io.getWriter().endObject(state);
}

SqlValue Parameter::Builtin::evaluate(const IUBindings* bindings) const {
   if (!bindings) raiseCannotEvaluate();
   if (static_cast<uint32_t>(kind) > static_cast<uint32_t>(BuiltinKind::StartupTimestamp)) return SqlValue::makeDefault(type);
   switch (kind) {
      case BuiltinKind::CurrentDate:
      case BuiltinKind::CurrentTime:
      case BuiltinKind::CurrentTimestamp:
         // The timestamp is fetched once per bindings object and reused, so that date, time and
         // timestamp values evaluated with it derive from one instant.
         if (!bindings->nowComputed) {
            bindings->now = SqlValue::fromInteger(static_cast<int64_t>(DateTimeCalls::transactionTimestamp()), Type(TypeTag::TimestampTZ, false));
            bindings->nowComputed = true;
         }
         // The stored value stays a timestamp with time zone; a date or time is cast from it on
         // each call and not written back.
         return kind == BuiltinKind::CurrentTimestamp ? bindings->now : bindings->now.castTo(type, ErrorHandling::Trap);
      // The user names and the start of the server are known only to the running statement.
      default: raiseCannotEvaluate();
   }
}

uint64_t Parameter::Builtin::hash(ExpressionAnalysisContext&) const {
   uint64_t words[2] = {static_cast<uint64_t>(ExpressionKind::SessionParameter), static_cast<uint64_t>(kind)};
   return hashWords(words, words + 2);
}

bool Parameter::Builtin::equals(const Expression& other, ExpressionAnalysisContext&) const {
   return other.getKind() == ExpressionKind::SessionParameter && static_cast<const Builtin&>(other).kind == kind;
}

}
