// Latching the catalog entries a statement names for the length of one execution, as DDL and
// compiled queries do it.
#pragma once

#include "cts/infra/Schema.hpp"
#include "rts/statement/Statement.hpp"

#include <memory>
#include <vector>

namespace norda {

class Transaction;

// The requests in reference order, an entry named twice once, in the stronger mode and at the
// smaller visibility.
Schema::LatchRequests mergeLatchRequests(std::vector<LatchRequest> wanted);

// Latches the requests (merged as above) into the transaction's latched-entries map; destroying
// the result releases them and puts the previous map back. Inside a statement whose map holds
// entries already nothing is latched: the enclosing execution's latches cover this one. The
// result's log entries name every request. A table found damaged when its database was loaded fails
// the statement (XX001) unless it is one of the dropped tables: a drop erases its stored objects unread.
std::unique_ptr<ObjectLatches> latchCatalogEntries(Transaction& transaction, std::vector<LatchRequest> wanted,
   const std::vector<QualifiedSchemaObjectId<2>>& dropped = {});

}
