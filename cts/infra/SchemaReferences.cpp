// How plans and DDL records name a catalog relative to the session that writes or reads them:
// the built-in system catalog, the session's own catalog, or a database the session attached.
#include "cts/infra/Schema.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "rts/runtime/session/Session.hpp"

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/Schema";

[[noreturn]] void throwInvalidDatabase() {
   throw JSONException(LocalizedString(modulePath, "Internal Error: Invalid database in JSON plan"));
}

Schema& catalogOf(const DatabaseAttachment& attachment) {
   // Every catalog a session reaches is a Schema once the catalog library is installed.
   auto* schema = dynamic_cast<const Schema*>(attachment.catalog);
   if (!schema) throwInvalidDatabase();
   return const_cast<Schema&>(*schema);
}

}

std::string Schema::resolveSchemaToSchemaInfo(Session& session, const Schema& catalog) {
   LeanStringStream<128> text;
   JSONWriter writer(text, JSONWriter::AllowOverride::Yes, JSONWriter::Style::Compact);
   auto state = writer.beginObject(JSONWriter::Style::Compact);
   writer.objectEntry("type");
   if (&catalog == &getBuiltinSystemSchema()) {
      writer.stringValue("builtinschema");
   } else if (&catalog == &session.getSessionSchema()) {
      writer.stringValue("sessionschema");
   } else {
      DatabaseAttachment* attachment = session.findAttachment(catalog);
      if (!attachment) throwInvalidDatabase();
      // Attachments hold no database identifier yet, so they are named by their alias.
      writer.stringValue("unownedschema");
      writer.objectEntry("alias");
      writer.stringValue(attachment->alias);
   }
   writer.endObject(state);
   return text.str();
}

Schema& Schema::resolveSchemaInfoToSchema(Session& session, const JSONNode& node) {
   const std::string& type = node.findChild("type").readString();
   if (type == "testschema") {
      const auto& attachments = session.getAttachedDatabases();
      if (attachments.empty()) throw JSONException(LocalizedString(modulePath, "Test Error: No database attached"));
      return catalogOf(attachments.front());
   }
   if (type == "builtinschema") return const_cast<Schema&>(getBuiltinSystemSchema());
   if (type == "sessionschema") return const_cast<Schema&>(dynamic_cast<const Schema&>(session.getSessionSchema()));
   if (type == "localschema" || type == "persistedschema") {
      node.findChild("name").readString();
      if (const JSONNode* workspace = node.tryFindChild("workspace")) workspace->readString();
      // No attachment holds a database identifier to match.
      throwInvalidDatabase();
   }
   if (type == "unownedschema") {
      const std::string& alias = node.findChild("alias").readString();
      for (const DatabaseAttachment& attachment : session.getAttachedDatabases())
         if (!attachment.unloaded && attachment.alias == alias) return catalogOf(attachment);
   }
   throwInvalidDatabase();
}

}
