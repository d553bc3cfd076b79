// The types that Parse gives declared parameters, and the parameter values of a Bind message as typed values
// of the prepared statement's parameter types.
#pragma once

#include "cts/algebra/SqlValue.hpp"
#include "rts/types/ParameterComparison.hpp"

#include <cstdint>
#include <vector>

namespace norda {
class Transaction;
class TransactionBase;
}

namespace server {

struct BindMessage;

// The type a parameter declared in Parse with the type OID takes: the engine type of the OID, but the unknown
// type, left to the context, for 0 and for numeric and numeric[], whose precision and scale a declaration does not
// give; the OID of a user-defined type the transaction sees gives that enum or composite type (or its array), and one of
// no such type the unknown type too.
norda::Type declaredParameterType(uint32_t oid, norda::Transaction& transaction);

// Whether a parameter declared with the OID is a numeric, which declaredParameterType leaves to the context.
bool declaresNumeric(uint32_t oid);

struct BoundParameters {
   std::vector<norda::SqlValue> values;
   // Whether a value is not of its parameter's type, so that the statement is to be compiled with the values.
   bool valuesCompiledIn = false;
   // Whether a numeric value keeps digits its parameter's type would not hold, which the statement's numeric
   // columns then take.
   bool valueDigits = false;
};

// One value per parameter, in order: NULL as a NULL of the parameter's type; text (format 0), which must be
// well-formed UTF-8 without NUL bytes (22021), as a text value cast to the type, a parameter of the unknown type
// keeping the text; PostgreSQL
// binary (1) and the engine's binary form (2) read by the type's input function for it, 42883
// for a type without one. A binary value of a parameter the client declared with a non-zero type
// OID that left its type to the context is refused (0A000) unless the context gave it that very
// type: its bytes would otherwise be read in another type's form; but a binary numeric reaches a type of
// another kind as its decimal text, and a binary numeric[] a type that is no numeric array as its text form, as
// the same value sent as text would. The cast's and input functions'
// errors propagate, but for a numeric parameter that comparisons says is compared with numeric values, and a
// declared numeric compared with an integer column: a value its type cannot hold stands there for the value of the
// type that compares the same (comparedNumericValue, placeAmongIntegers), or where that type has none (an integer
// column's value beyond its range, a value with places tested for equality) for a value of another type that
// compares the same, which the statement must then be compiled with; a declared numeric stored into an integer
// column is rounded half away from zero. A parameter declared numeric or of no declared type that took a numeric
// type from its context, not in a comparison, keeps the digits of a value that type cannot hold (22003, or 0A000 for
// places of a binary value), and unless it is stored into a numeric column also the places of one with other places
// than the type, in a value of its own digits that the statement is compiled with (valueDigits).
// The conversion's memory comes first from a buffer on the stack, over the transaction.
BoundParameters convertBindParameters(const BindMessage& message, const std::vector<norda::Type>& types,
   const std::vector<uint32_t>& declaredOids, const std::vector<norda::ParameterComparison>& comparisons, norda::TransactionBase& transaction);

}
