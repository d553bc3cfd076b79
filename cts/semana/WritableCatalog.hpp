// The check that a statement writing rows writes into a database the session may change.
#pragma once

namespace norda {

class Schema;
class TransactionBase;

// 25006 "cannot execute this statement in a read-only connection" when the catalog belongs to a
// database the session attached read-only: such a database has no code to change its tables.
void requireWritableCatalog(const TransactionBase* transaction, const Schema& catalog);

}
