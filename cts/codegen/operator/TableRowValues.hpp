// The values a read of a stored table binds for each row, shared by its scans and samples: column values
// typed as their IUs, and the constant system columns tableOid and tupleFlags.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <cstdint>

namespace norda::algebra {
class IU;
}

namespace norda::codegen {

class CodeGen;
class ConsumerContext;

// The value typed as the IU; a never-NULL value of a nullable IU gets a false indicator.
SqlValue typedFor(CodeGen& codegen, SqlValue value, const algebra::IU& iu);
// Binds tableOid to the table's object id and tupleFlags to 0, each when it is given.
void bindConstantSystemColumns(CodeGen& codegen, ConsumerContext& context, const algebra::IU* tableOid, uint32_t oid,
                               const algebra::IU* tupleFlags);

}
