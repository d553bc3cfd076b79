// The pg_stat_activity system table: its provider, its columns and its rows.
#include "cts/infra/PgStatActivityTable.hpp"

#include "rts/types/Type.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace norda {

namespace {

// Scans copy the provider under the lock and call it outside, so that a scan never blocks
// an installation for longer than the copy.
std::mutex providerMutex;
// Null until a provider is installed. Shared ownership lets a scan that has copied the pointer
// finish its call even if setActivityProvider swaps in another provider meanwhile.
std::shared_ptr<const PgStatActivityTable::ActivityProvider> installedProvider;

// The columns in table order.
enum Column : uint32_t {
   // The numbers are positions in the lists of describeColumns, from 0 for Datid to 17 for
   // CurrentQuery. A new column must go to the same place in the names, the types and this enum,
   // and needs a case in appendColumn.
   Datid,
   Datname,
   Procpid,
   Usesysid,
   Usename,
   ApplicationName,
   ClientAddr,
   ClientHostname,
   ClientPort,
   BackendStart,
   XactStart,
   QueryStart,
   StateChange,
   Waiting,
   State,
   BackendXid,
   BackendXmin,
   CurrentQuery
};

// Used for the client address and host name only; the other texts go to writeNullableText as they
// are.
void appendTextOrNull(VirtualTableRowData& rows, const std::string& text) {
   if (text.empty()) virtualtable::writeNull(rows);
   else virtualtable::writeNullableText(rows, text);
}

// A timestamp of 0 means none.
void appendTimestampOrNull(VirtualTableRowData& rows, uint64_t timestamp) {
   if (timestamp == 0) virtualtable::writeNull(rows);
   else virtualtable::writeNullableBigInt(rows, static_cast<int64_t>(timestamp));
}

// Each case writes exactly one value, which keeps the values of a row in step with the requested
// columns.
void appendColumn(VirtualTableRowData& rows, const Schema& schema, const PgStatActivityTable::Activity& activity,
   uint32_t column) {
   using namespace virtualtable;
   switch (column) {
      case Datid: return writeNullableOid(rows, schema, activity.datid);
      case Datname: return writeNullableText(rows, activity.datname);
      case Procpid: return writeNullableInteger(rows, activity.procpid);
      case Usesysid: return writeNullableOid(rows, schema, activity.usesysid);
      case Usename: return writeNullableText(rows, activity.usename);
      case ApplicationName: return writeNullableText(rows, activity.applicationName);
      case ClientAddr: return appendTextOrNull(rows, activity.clientAddr);
      case ClientHostname: return appendTextOrNull(rows, activity.clientHostname);
      case ClientPort:
         // Only -1 means that there is no port; a port of 0 is written as the number 0.
         if (activity.clientPort == -1) return writeNull(rows);
         return writeNullableInteger(rows, activity.clientPort);
      case BackendStart: return writeNullableBigInt(rows, static_cast<int64_t>(activity.backendStart));
      case XactStart: return appendTimestampOrNull(rows, activity.xactStart);
      case QueryStart: return appendTimestampOrNull(rows, activity.queryStart);
      case StateChange: return appendTimestampOrNull(rows, activity.stateChange);
      case Waiting: return writeNullableBoolean(rows, activity.waiting);
      case State: return writeNullableText(rows, activity.state);
      // An Activity carries no transaction ids, so both columns are NULL in each row, though they
      // are declared as bigint.
      case BackendXid:
      case BackendXmin: return writeNull(rows);
      case CurrentQuery: return writeNullableText(rows, activity.currentQuery);
   }
}

const PgStatActivityTable instance;

}

void PgStatActivityTable::setActivityProvider(ActivityProvider provider) {
   // The allocation happens before the lock is taken, so if it throws, the installed provider
   // stays in place.
   auto replacement = std::make_shared<const ActivityProvider>(std::move(provider));
   // Declared outside the locked block so that the old provider is released after the mutex. Its
   // destructor may run arbitrary code, and if that came back to this class under the lock it
   // would lock the same non-recursive mutex twice.
   std::shared_ptr<const ActivityProvider> previous;
   {
      std::lock_guard lock(providerMutex);
      previous = std::exchange(installedProvider, std::move(replacement));
   }
}

std::vector<PgStatActivityTable::Activity> PgStatActivityTable::collectActivities(const Viewer& viewer) {
   std::shared_ptr<const ActivityProvider> provider;
   {
      std::lock_guard lock(providerMutex);
      provider = installedProvider;
   }
   std::vector<Activity> activities;
   // Two cases give an empty list: no provider was ever installed, or an empty function was, whose
   // call would throw. The records are returned as the provider made them, so the provider itself
   // must apply the viewer's rights, for example by using hiddenQuery.
   if (provider && *provider) (*provider)(viewer, activities);
   return activities;
}

// Its id is fixed too: counted ids depend on the order in which the units initialise, and a counted one could
// take the fixed id of a view registered later.
PgStatActivityTable::PgStatActivityTable() : VirtualTableBase("pg_stat_activity", 8001, AccessScope::None) {}

void PgStatActivityTable::describeColumns(std::vector<std::string>& names, std::vector<Type>& types,
   std::vector<bool>& hidden, bool& isView) const {
   names = {"datid", "datname", "procpid", "usesysid", "usename", "application_name", "client_addr", "client_hostname",
      "client_port", "backend_start", "xact_start", "query_start", "state_change", "waiting", "state", "backend_xid",
      "backend_xmin", "current_query"};
   const Type oid(TypeTag::Oid, true), text(TypeTag::Varchar, true), integer(TypeTag::Integer, true),
      timestamp(TypeTag::TimestampTZ, true), boolean(TypeTag::Bool, true), bigint(TypeTag::BigInt, true);
   // One type per name, in the same order: the four timestamps fill positions 9 to 12, from
   // backend_start to state_change.
   types = {oid, text, integer, oid, text, text, text, text, integer, timestamp, timestamp, timestamp, timestamp, boolean,
      text, bigint, bigint, text};
   hidden.assign(names.size(), false);
   isView = true;
}

void PgStatActivityTable::produce(Transaction& transaction, Schema& schema, const Configuration& configuration,
   VirtualTableRowData& rows, VirtualTableRowOffsets& offsets) const {
   const AuthenticatedUser& user = transaction.getSession().getAuthenticatedUser();
   // The list is complete before the first row is written, and the provider lock is not held while
   // rows are built.
   for (const Activity& activity : collectActivities(Viewer{user.name, user.superuser})) {
      beginRow(rows, offsets);
      // Values follow the order of the request, not of the table: columns 17 and 0 give the query
      // text and then the database id.
      for (uint32_t column : configuration.columns) appendColumn(rows, schema, activity, column);
   }
}

}
