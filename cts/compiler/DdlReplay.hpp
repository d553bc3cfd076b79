// Replays the DDL records of a redo log: each record is rebuilt into its statement and applied
// in a session and transaction of its own, as the database's owner role.
#pragma once

#include "rts/log/RedoLogTarget.hpp"

#include <string>

namespace norda {

class GlobalInfrastructure;

class DdlRecordReplay final : public RedoLogDdlReplay {
   public:
   explicit DdlRecordReplay(GlobalInfrastructure& globals) : globals(globals) {}

   // XX001 "malformed ddl record" for a text that is no JSON object, lacks "operation", names a
   // kind without statement, or whose members do not read; an "operation" that is no kind
   // name keeps the JSON mapping's own error. The statement is not logged again.
   void replay(Database& database, const std::string& record) override;

   private:
   GlobalInfrastructure& globals;
};

// Installs a replay over the infrastructure for redo logs opened during its lifetime.
class DdlReplayInstallation {
   public:
   explicit DdlReplayInstallation(GlobalInfrastructure& globals);
   ~DdlReplayInstallation();
   DdlReplayInstallation(const DdlReplayInstallation&) = delete;
   DdlReplayInstallation& operator=(const DdlReplayInstallation&) = delete;

   private:
   DdlRecordReplay replay;
};

}
