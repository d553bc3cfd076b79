// The catalog entries a statement latches for the system tables it reads: the tables list them, so the
// statement holds them, shared, for its whole run, as it holds the tables it names.
#pragma once

#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <vector>

namespace norda {

class Schema;
class Transaction;

// Appends shared latch requests for what the system table's access scope names: every namespace the
// transaction sees in the catalog and in the session's temporary catalog, with every latchable entry
// their name maps hold for the relation scope, or the catalog's roles for the role scope. An id without
// a table adds nothing.
void addSystemTableLatchRequests(Transaction& transaction, const Schema& catalog, VirtualTableBase::Id id,
   std::vector<LatchRequest>& requests);

}
