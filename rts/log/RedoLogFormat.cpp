// The settings of the redo log, the names of its entry tags and the loggable form of DDL records.
#include "rts/log/RedoLogFormat.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/Setting.hpp"

#include <memory>

namespace norda {

// Defines the settings that steer the log and the helpers that turn its tags and DDL records into
// printable text. By default the size limit is the largest 64-bit value, and both switches are
// off. The trace records of the buffer use both helpers.
Setting<unsigned long long> redoLogSizeLimit(SettingOptions::Mutable, "redo_log_size_limit", "Size limit for the redo log file",
   ~0ull, std::make_unique<SizeSettingInterpreter>());
Setting<bool> logRedo(SettingOptions::Public | SettingOptions::Mutable, "log_redo", "Log what happens during database redo",
   false);

Setting<bool> redoLogRiskLosingCommits(SettingOptions::Public | SettingOptions::Mutable, "redo_log_risk_losing_commits",
   "Let COMMIT return before its redo log entries are on stable storage: a power loss may lose the latest acknowledged commits",
   false);

const char* redoLogTagName(RedoLogTag tag) {
   switch (tag) {
      case RedoLogTag::InsertInfo: return "InsertInfo";
      case RedoLogTag::Insert: return "Insert";
      case RedoLogTag::UpdateInfo: return "UpdateInfo";
      case RedoLogTag::Update: return "Update";
      case RedoLogTag::DeleteInfo: return "DeleteInfo";
      case RedoLogTag::Delete: return "Delete";
      case RedoLogTag::DDL: return "DDL";
      case RedoLogTag::Commit: return "commit";
   }
   return "unknown";
}

std::string ddlRecordForLog(const std::string& record) {
   std::unique_ptr<JSONNode> root;
   try {
      root = JSONReader::parse(record);
   } catch (const JSONException&) {
      return {};
   }
   if (root->type != JSONNode::Object) return {};
   // Unlink every top-level "password" member; keys need not be unique.
   for (std::unique_ptr<JSONNode>* link = &root->firstChild; *link;) {
      // The link stays put after a removal, so the member that moved up is tested next: of
      // password, password, user only user remains. The move assignment takes the sibling out of
      // the node before the node is destroyed, so the rest of the list survives.
      if ((*link)->key == "password") *link = std::move((*link)->nextSibling);
      else link = &(*link)->nextSibling;
   }
   return root->print();
}

}
