// A result an operator computes per row: its IU with the expression giving its value. Rewrites that take results
// out of an aggregation hand them on in this form, so that the Map taking them over keeps every reader's IU.
#pragma once

#include <memory>

namespace norda::algebra {

class Expression;
class IU;

struct ComputedColumn {
   std::unique_ptr<IU> iu;
   std::unique_ptr<Expression> value;
};

}
