// The pg_stat_activity system table: one row per live client connection, from the activity provider that the connection registry installs.
#pragma once

#include "cts/infra/VirtualTableBase.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norda {

// The table does not know the connections: the connection registry installs the provider that
// lists them, and every scan asks it afresh.
class PgStatActivityTable final : public VirtualTableBase {
   public:
   // One connection. Timestamps are engine timestamps; 0 and empty texts become NULL in the table.
   struct Activity {
      uint32_t datid = 0;
      std::string datname;
      int32_t procpid = 0;
      uint32_t usesysid = 0;
      std::string usename;
      std::string applicationName;
      std::string clientAddr;
      std::string clientHostname;
      // -1 for none.
      int32_t clientPort = -1;
      uint64_t backendStart = 0;
      uint64_t xactStart = 0;
      uint64_t queryStart = 0;
      uint64_t stateChange = 0;
      bool waiting = false;
      std::string state;
      std::string currentQuery;
   };
   // The user whose session scans the table: another user's query text is shown only to a
   // superuser.
   struct Viewer {
      std::string user;
      bool superuser = false;
   };
   using ActivityProvider = std::function<void(const Viewer& viewer, std::vector<Activity>&)>;

   // The text that stands for a query the viewer may not see.
   static constexpr const char* hiddenQuery = "<insufficient privilege>";

   // Replaces (and destroys) the provider installed before.
   static void setActivityProvider(ActivityProvider provider);
   // The records of the installed provider as the viewer may see them; none without one.
   static std::vector<Activity> collectActivities(const Viewer& viewer);

   // The one instance, registered as "pg_stat_activity".
   PgStatActivityTable();

   // PostgreSQL's 18 columns, all nullable and listed; the table presents itself as a view.
   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override;
   // One row per record the provider lists for the session of the transaction; the schema
   // qualifies the database and role ids.
   void produce(Transaction& transaction, Schema& schema, const Configuration& configuration,
      VirtualTableRowData& rows, VirtualTableRowOffsets& offsets) const override;
};

}
