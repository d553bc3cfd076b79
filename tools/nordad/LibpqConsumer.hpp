// The result consumer a client connection hands to the statement compiler: results go to the
// connection's client in the wire protocol's formats.
#pragma once

#include "cts/algebra/Consumer.hpp"

namespace server {

// Holds no state: a clone is a consumer in its initial state.
class LibpqConsumer final : public norda::Consumer {
   public:
   std::unique_ptr<norda::Consumer> clone(norda::TransactionBase&) const override { return std::make_unique<LibpqConsumer>(); }
};

}
