// What the database statements share: the superuser check, the running registry and the session transaction.
#pragma once

namespace norda {

class DatabaseRegistry;
class Session;
class Transaction;
class TransactionBase;

// Whether the transaction belongs to a session that acts as a superuser.
bool actsAsSuperuser(TransactionBase& transaction);
// The registry of the running server; XX000 without one.
DatabaseRegistry& runningDatabaseRegistry();
// The session transaction the statement runs in; XX000 for any other.
Transaction& requireSessionTransaction(TransactionBase& transaction);
Session& requireSession(TransactionBase& transaction);

}
