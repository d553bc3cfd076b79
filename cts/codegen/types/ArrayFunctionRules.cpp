// Typing of the array functions: an argument converts to its parameter type only where no value can change
// (a smaller integer into a larger one, one string type into another); each conversion costs one.
#include "cts/codegen/types/ArrayFunctionRules.hpp"

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen::arrayrules {

namespace {

// Ranks the integers by width so that a widening shows as a smaller rank; 0 doubles as the answer
// "not an integer", which callers test before they compare ranks.
unsigned integerRank(TypeTag tag) {
   switch (tag) {
      case TypeTag::SmallInt: return 1;
      case TypeTag::Integer: return 2;
      case TypeTag::BigInt: return 3;
      default: return 0;
   }
}

bool isStringTag(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1; }

// An integer subscript or dimension: smallint and integer as integer.
bool addInteger(Type argument, std::vector<Type>& parameters, unsigned& cost) {
   // A bigint has rank 3 and is refused, because its values may not fit an integer. The helpers
   // only append to parameters and add to cost, so the caller has to reset both first.
   unsigned rank = integerRank(argument.getTag());
   if (rank == 0 || rank > 2) return false;
   if (rank != 2) ++cost;
   parameters.push_back(Type(TypeTag::Integer, argument.isNullable()));
   return true;
}

bool addText(Type argument, std::vector<Type>& parameters, unsigned& cost) {
   if (!isStringTag(argument.getTag())) return false;
   // Only a varchar without a length is already the parameter type; varchar(5) costs one just as
   // character(5) does.
   if (argument.getTag() != TypeTag::Varchar || argument.getFirstModifier()) ++cost;
   parameters.push_back(Type(TypeTag::Varchar, argument.isNullable()));
   return true;
}

// A value taken as an element of an array of the element type.
bool addElement(Type argument, Type element, std::vector<Type>& parameters, unsigned& cost) {
   TypeTag from = argument.getTag(), to = element.getTag();
   // Integers may only widen: a smallint fits an integer[], a bigint does not. The ranks are
   // tested for 0 first, as otherwise a non-integer would count as smaller than every integer.
   bool fits = from == to || (integerRank(from) && integerRank(to) && integerRank(from) < integerRank(to)) || (isStringTag(from) && isStringTag(to));
   if (!fits) return false;
   // Nullability is left out of the comparison, so a nullable integer goes into an integer[] free
   // of charge, while a smallint costs one.
   if (argument.withNullable(false) != element.withNullable(false)) ++cost;
   // The parameter takes the element's type but keeps the argument's own nullability.
   parameters.push_back(element.withNullable(argument.isNullable()));
   return true;
}

}

// The container passes through unchanged and only the subscripts convert: (integer[], smallint,
// integer) becomes (integer[], integer, integer) at cost 1. A vector has one dimension and so
// takes exactly one subscript. On a refusal parameters and cost may be left partly filled, so they
// count only when the result is true.
bool acceptsAccess(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() < 2) return false;
   const TypeTag container = arguments[0].getTag();
   if (!(isArrayTag(container) || isStringTag(container) || (isVectorTag(container) && arguments.size() == 2))) return false;
   // assign also drops what an earlier rule may have left in parameters.
   parameters.assign(1, arguments[0]);
   cost = 0;
   for (size_t i = 1; i < arguments.size(); ++i)
      if (!addInteger(arguments[i], parameters, cost)) return false;
   return true;
}

// Works on the converted parameters, of which only the container decides the result; subscripts
// add nothing to the type.
Type accessResult(std::span<const Type> parameters) {
   Type container = parameters.front();
   // A string's subscript gives one character, NULL where there is none.
   if (isStringTag(container.getTag())) return Type(TypeTag::Char1, true);
   return isVectorTag(container.getTag()) ? vectorElementOf(container) : elementOf(container);
}

bool acceptsSlice(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   // Bounds come in pairs after the container, so the count is odd: a[1:2][3:4] has 5 arguments.
   // With at least three arguments a vector is refused by acceptsAccess, which allows it a single
   // subscript.
   if (arguments.size() < 3 || arguments.size() % 2 == 0) return false;
   return acceptsAccess(arguments, parameters, cost);
}

Type sliceResult(std::span<const Type> parameters) { return parameters.front().withNullable(true); }

bool acceptsArray(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 1 || !isArrayTag(arguments[0].getTag())) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

bool acceptsArrayAndInteger(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 2 || !isArrayTag(arguments[0].getTag())) return false;
   parameters.assign(1, arguments[0]);
   cost = 0;
   return addInteger(arguments[1], parameters, cost);
}

Type nullableInteger(std::span<const Type>) { return Type(TypeTag::Integer, true); }
Type nullableText(std::span<const Type>) { return Type(TypeTag::Varchar, true); }

// The array fixes the element type and is itself not converted, so any cost comes from the element
// alone.
bool acceptsAppend(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 2 || !isArrayTag(arguments[0].getTag())) return false;
   parameters.assign(1, arguments[0]);
   cost = 0;
   return addElement(arguments[1], elementOf(arguments[0]), parameters, cost);
}

bool acceptsPrepend(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 2 || !isArrayTag(arguments[1].getTag())) return false;
   // The element stands first here, so parameters starts empty and the array is added after it,
   // keeping the order of the arguments.
   parameters.clear();
   cost = 0;
   if (!addElement(arguments[0], elementOf(arguments[1]), parameters, cost)) return false;
   parameters.push_back(arguments[1]);
   return true;
}

// The array is the first parameter of an append and the last of a prepend, hence front here and
// back below.
Type appendResult(std::span<const Type> parameters) { return parameters.front().withNullable(false); }
Type prependResult(std::span<const Type> parameters) { return parameters.back().withNullable(false); }

bool acceptsConcat(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   // Testing the second argument is enough: the first must either equal it apart from nullability
   // or share its tag further down.
   if (arguments.size() != 2 || !isArrayTag(arguments[1].getTag())) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   if (arguments[0].withNullable(false) == arguments[1].withNullable(false)) return true;
   // Arrays of numerics of two scales join in the array of their common numeric.
   Type common;
   // Equal tags alone do not suffice for other element types; only numeric arrays go on to the
   // search for a common type.
   if (arguments[0].getTag() != arrayOf(Type(TypeTag::Numeric, false)).getTag() || arguments[1].getTag() != arguments[0].getTag() ||
       !TypeLogic::findCommonType(arguments[0], arguments[1], common))
      return false;
   // Both arrays take the common type, each with its own nullability, which concatResult reads
   // later. The cost is one for the pair, whether one array changes or both.
   parameters = {common.withNullable(arguments[0].isNullable()), common.withNullable(arguments[1].isNullable())};
   cost = 1;
   return true;
}

Type concatResult(std::span<const Type> parameters) {
   return parameters.front().withNullable(parameters[0].isNullable() && parameters[1].isNullable());
}

bool acceptsToString(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 3 || !isArrayTag(arguments[0].getTag())) return false;
   parameters.assign(1, arguments[0]);
   cost = 0;
   return addText(arguments[1], parameters, cost) && addText(arguments[2], parameters, cost);
}

// A nullable null text, parameters[2], does not make the result nullable.
Type toStringResult(std::span<const Type> parameters) { return Type(TypeTag::Varchar, parameters[0].isNullable() || parameters[1].isNullable()); }

// The tested value compares with each element as it is, where its type has a comparison with the elements':
// a bigint with the integers of an integer[], a numeric or a double with them as numbers, a double with numerics
// (the comparison that numerics have with doubles), a string with strings of another character type.
bool acceptsQuantified(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   // Four arguments are the pattern form: tested string, array of strings, mode, escape. The first
   // two stay as they are, so only the mode and the escape can add cost.
   if (arguments.size() == 4) {
      if (!isArrayTag(arguments[1].getTag()) || !isStringTag(arguments[0].getTag()) || !isStringTag(elementOf(arguments[1]).getTag())) return false;
      parameters.assign(arguments.begin(), arguments.begin() + 2);
      cost = 0;
      return addInteger(arguments[2], parameters, cost) && addText(arguments[3], parameters, cost);
   }
   if (arguments.size() != 3 || !isArrayTag(arguments[1].getTag())) return false;
   Type element = elementOf(arguments[1]);
   // The comparison may be listed under either type, so both directions are searched; equal tags
   // need no search.
   if (arguments[0].getTag() != element.getTag() && !TypeLogic::get(arguments[0].getTag()).findComparison(element.getTag()) &&
      !TypeLogic::get(element.getTag()).findComparison(arguments[0].getTag()))
      return false;
   // The tested value and the array are not converted, even where their types differ; a bigint
   // against an integer[] still costs 0 with an integer mode.
   parameters.assign(arguments.begin(), arguments.begin() + 2);
   cost = 0;
   return addInteger(arguments[2], parameters, cost);
}

Type quantifiedResult(std::span<const Type>) { return Type(TypeTag::Bool, true); }

Type cardinalityResult(std::span<const Type> parameters) { return Type(TypeTag::Integer, parameters[0].isNullable()); }

bool acceptsStringToArray(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 3) return false;
   parameters.clear();
   cost = 0;
   // Each string that is not yet a varchar without length adds one, so three character(n)
   // arguments cost 3.
   for (Type argument : arguments)
      if (!addText(argument, parameters, cost)) return false;
   return true;
}

// Only the text's nullability reaches the result; a nullable delimiter or null text leaves it
// alone. The elements' type is built separately as a non-nullable varchar.
Type stringToArrayResult(std::span<const Type> parameters) { return arrayOf(Type(TypeTag::Varchar, false)).withNullable(parameters[0].isNullable()); }

Type sortResult(std::span<const Type> parameters) { return parameters[0]; }

Type nullableTextArray(std::span<const Type>) { return arrayOf(Type(TypeTag::Varchar, false)).withNullable(true); }

Type textArrayResult(std::span<const Type> parameters) {
   bool nullable = false;
   // One nullable parameter, at whatever position, makes the whole array nullable; with none it
   // stays non-nullable.
   for (Type parameter : parameters) nullable |= parameter.isNullable();
   return arrayOf(Type(TypeTag::Varchar, false)).withNullable(nullable);
}

}
