// What the catalog-listing system tables share: the walk over the namespaces of the queried catalog and
// of the session's temporary catalog, the members a statement latched, and the owner a row shows.
#pragma once

#include "cts/infra/Namespace.hpp"
#include "cts/infra/Relation.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norda {

class Schema;
class Transaction;

namespace catalogview {

// One member of a namespace's name map.
struct Member {
   std::string name;
   NamespaceEntryRef entry;
};

// The session's temporary catalog, created on first use.
const Schema& sessionCatalog(Transaction& transaction);
// Calls visit with every namespace of the queried catalog, then with every namespace of the session's
// temporary catalog (unless it is the queried one), each with the catalog that holds it.
void forEachNamespace(Transaction& transaction, const Schema& queried,
   const std::function<void(const Schema& catalog, const Namespace& ns)>& visit);
// The members of the name map in its order that the statement latched and the session finds by name; system
// tables need no latch.
std::vector<Member> latchedMembers(const Transaction& transaction, const Schema& catalog, const Namespace& ns,
   NameClass names);
// The role OID an entry's owner field names: the session user's in a temporary catalog, else the OID
// of the role in the catalog's role table; 0 for an owner past that table.
uint32_t ownerOid(Transaction& transaction, const Schema& catalog, uint32_t owner);
// The role name of an entry's owner field by the same rule; empty for an owner past the role table.
std::string ownerName(Transaction& transaction, const Schema& catalog, uint32_t owner);
// The OID of the access method of the physical index type as pg_am lists it; 0 for an unknown type.
uint32_t indexAccessMethodOid(PhysicalIndexType type);

}

}
