// The parameter values of a Bind message as typed values of the prepared statement's parameter types.
#pragma once

#include "cts/algebra/SqlValue.hpp"

#include <vector>

namespace norda {
class TransactionBase;
}

namespace server {

struct BindMessage;

// One value per parameter, in order: NULL as a NULL of the parameter's type; text (format 0) as
// a text value cast to the type, a parameter of the unknown type keeping the text; PostgreSQL
// binary (1) and the engine's binary form (2) read by the type's input function for it, 42883
// for a type without one. The cast's and input functions' errors propagate. The conversion's
// memory comes first from a buffer on the stack, over the transaction.
std::vector<norda::SqlValue> convertBindParameters(const BindMessage& message, const std::vector<norda::Type>& types,
   norda::TransactionBase& transaction);

}
