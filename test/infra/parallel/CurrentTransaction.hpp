// Test support: a transaction made the calling thread's for the lifetime of an object.
#pragma once

#include "infra/parallel/Transaction.hpp"

namespace norda::test {

using CurrentTransaction = CurrentTransactionScope;

}
