// The session state document: one mapping of the session's members, written from or read into a session.
#include "rts/runtime/session/Session.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/StringHelpers.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"

#include <cctype>
#include <unordered_map>

namespace norda {

extern ExperimentalFeature authorizationSupport;

namespace {

constexpr const char* modulePath = "norda/rts/runtime/Session";

using StringMap = std::unordered_map<std::string, std::string>;

// One attached database as the document records it.
struct AttachedDatabaseState {
   std::string databaseId;
   std::string alias;
   bool readOnly = false;
};

constexpr EnumMapper::Entry accessModeEntries[] = {{"readwrite", 0}, {"readonly", 1}};
constexpr EnumMapper::Entry intervalStyleEntries[] = {
   {"sql_standard", 0}, {"postgres", 1}, {"postgres_verbose", 2}, {"iso_8601", 3}};
constexpr EnumMapper::Entry resultFormatEntries[] = {{"Text", 0}, {"PGBinary", 1}, {"NordaBinary", 2}};
constexpr EnumMapper::Entry passwordEncryptionEntries[] = {{"md5", 0}, {"scram-sha-256", 1}};

[[noreturn]] void fail(LocalizedString&& message) { throw JSONException(std::move(message)); }

// A member whose value the callbacks read from the node under the cursor or write through the
// writer; returns whether it was present.
template <class Read, class Write>
bool member(json::IO& io, const char* key, json::FieldPresence presence, Read&& read, Write&& write) {
   if (!io.isReading()) {
      if (presence == json::Omitted) return true;
      io.getWriter().objectEntry(key);
      write(io.getWriter());
      return true;
   }
   io.noteKey(key);
   JSONNode* object = &io.current();
   JSONNode* child = object->tryFindChild(key);
   if (!child) {
      if (presence == json::Required) io.throwMissingKey(key);
      return false;
   }
   struct Restore {
      json::IO& io;
      JSONNode* object;
      ~Restore() { io.cursorVariable() = object; }
   } restore{io, object};
   io.cursorVariable() = child;
   read(*child);
   return true;
}

void nameMember(json::IO& io, const char* key, const EnumMapper& names, int32_t& value) {
   member(io, key, json::Required, [&](const JSONNode&) { value = io.readEnum(names); },
      [&](JSONDocWriter&) { io.writeEnum(names, value); });
}

// Reading inserts every member (a repeated key fails); writing emits the map's entries.
void stringMapMember(json::IO& io, const char* key, json::FieldPresence presence, StringMap& map, bool& present) {
   present = member(io, key, presence,
      [&](const JSONNode& object) {
         object.checkJSONType(JSONNode::Object);
         for (const JSONNode* entry = object.firstChild.get(); entry; entry = entry->nextSibling.get())
            if (!map.emplace(entry->key, entry->readString()).second) json::throwDuplicateEntry(*entry);
      },
      [&](JSONDocWriter& writer) {
         JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
         for (const auto& [name, value] : map) {
            writer.objectEntry(name);
            writer.stringValue(value);
         }
         writer.endObject(state);
      });
}

std::time_base::dateorder parseDateOrder(const std::string& text) {
   std::string folded = text;
   for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   if (folded == "dmy" || folded == "1") return std::time_base::dmy;
   if (folded == "mdy" || folded == "2") return std::time_base::mdy;
   if (folded == "ymd" || folded == "3") return std::time_base::ymd;
   if (folded == "ydm" || folded == "4") return std::time_base::ydm;
   fail(LocalizedString(modulePath, "Unknown date order '{0}'", text));
}

const char* dateOrderName(std::time_base::dateorder order) {
   switch (order) {
      case std::time_base::dmy: return "DMY";
      case std::time_base::mdy: return "MDY";
      case std::time_base::ymd: return "YMD";
      case std::time_base::ydm: return "YDM";
      case std::time_base::no_order: break;
   }
   return "";
}

}

void Session::mapState(json::IO& io) {
   bool reading = io.isReading();
   if (reading) {
      schemaSearchPath.clear();
      searchPath.clear();
   }
   // 1 to 3: identities. The document's users are taken only as far as SET SESSION
   // AUTHORIZATION and SET ROLE would allow the authenticated user.
   std::string text = authenticatedUser.name;
   io.field("authenticatedUser", text);
   if (reading && text != authenticatedUser.name) fail(LocalizedString(modulePath, "Mismatching authenticated user."));
   std::string documentCurrentUser = currentUser;
   std::string documentSessionUser = sessionUser;
   io.field("currentUser", documentCurrentUser);
   io.field("sessionUser", documentSessionUser);
   if (reading) {
      bool newSessionUser = documentSessionUser != sessionUser;
      bool newCurrentUser = documentCurrentUser != currentUser;
      if (newSessionUser || newCurrentUser) {
         authorizationSupport.ensureEnabled(LocalizedString());
         if (newSessionUser) checkSetSessionAuthorization(documentSessionUser);
         if (newCurrentUser) checkSetRole(documentCurrentUser);
         if (newSessionUser) setSessionAuthorization(documentSessionUser);
         if (documentCurrentUser != currentUser) setRole(documentCurrentUser);
      }
   }
   io.field("serviceConfig", serviceConfig);
   io.field("sessionIdentifier", sessionIdentifier);

   // 6: attached databases, held again through the registry when read.
   std::vector<AttachedDatabaseState> attached;
   if (!reading)
      for (const DatabaseAttachment& attachment : attachedDatabases) {
         if (!attachment.reference)
            fail(LocalizedString(modulePath,
               "Sessions with databases attached without the database registry cannot be serialized."));
         if (attachment.reference->isEncrypted())
            fail(LocalizedString(modulePath, "Sessions with attached encrypted databases cannot be serialized."));
         attached.push_back({attachment.reference->getStoragePath(), attachment.alias, attachment.reference->isReadOnly()});
      }
   member(io, "attachedDatabases", json::Required,
      [&](const JSONNode& array) {
         array.checkJSONType(JSONNode::Array);
         for (const JSONNode* element = array.firstChild.get(); element; element = element->nextSibling.get()) {
            json::ObjectScope scope(io.cursorVariable(), const_cast<JSONNode&>(*element));
            AttachedDatabaseState& state = attached.emplace_back();
            int32_t mode = 0;
            io.field("databaseId", state.databaseId);
            io.field("alias", state.alias);
            nameMember(io, "accessMode", EnumMapper(accessModeEntries), mode);
            state.readOnly = mode == 1;
         }
      },
      [&](JSONDocWriter& writer) {
         JSONWriter::State array = writer.beginArray(JSONWriter::Style::SingleLine);
         for (AttachedDatabaseState& state : attached) {
            JSONWriter::State object = writer.beginObject(JSONWriter::Style::SingleLine);
            int32_t mode = state.readOnly ? 1 : 0;
            io.field("databaseId", state.databaseId);
            io.field("alias", state.alias);
            nameMember(io, "accessMode", EnumMapper(accessModeEntries), mode);
            writer.endObject(object);
         }
         writer.endArray(array);
      });
   if (reading)
      for (const AttachedDatabaseState& state : attached) {
         {
            logging::Log record(logSessionJsonIo.get(), logging::Level::trace, "session-load-db-attach");
            if (record.active) {
               record.writer().objectEntry("alias");
               record.writer().stringValue(state.alias);
               record.writer().objectEntry("path");
               record.writer().stringValue(state.databaseId);
               record.writer().objectEntry("access-mode");
               record.writer().stringValue(state.readOnly ? "readonly" : "readwrite");
            }
         }
         logging::LogContext noContext;
         std::unique_ptr<DatabaseReference> reference = globals.requestDatabase(
            DatabaseId(state.databaseId, std::nullopt), tryGetCurrent() ? logContext : noContext, state.readOnly);
         attachDatabase(DatabaseAttachment(state.alias, std::move(reference)));
      }

   io.field("schemaSearchPath", schemaSearchPath);
   io.field("searchPath", searchPath);
   std::string namespaceName = temporaryNamespaceName;
   io.field("temporaryNamespaceName", namespaceName);
   if (reading) setTemporaryNamespaceName(namespaceName);

   if (getCursorCount() != 0)
      fail(LocalizedString(modulePath,
         "Serialization and deserialization of session state that contains cursors is not supported."));
   if (!preparedStatements.empty())
      fail(LocalizedString(modulePath,
         "Serialization and deserialization of session state that contains prepared statements is not supported."));

   std::string zone = timeZone ? timeZone->getName() : "localtime";
   io.field("timeZone", zone);
   if (reading) {
      if (zone == "localtime") {
         timeZone = nullptr;
      } else {
         const ZoneInfo* found = ZoneInfo::lookup(zone.data(), static_cast<uint32_t>(zone.size()));
         if (!found) throw JSONException(LocalizedString("norda/infra/util/ZoneInfo", "Unknown time zone '{0}'", zone));
         timeZone = found;
      }
   }
   io.field("externalLogContext", logContext.text);
   io.field("requestId", requestId);
   logContext.requestId = static_cast<uint64_t>(requestId);
   io.field("canonicalEquivalence", canonicalEquivalence);

   // 14: the locale, absent when the session has none.
   std::string localeName = lcTime ? lcTime->getName() : std::string();
   if (reading) lcTime = nullptr;
   if (io.field("lcTime", localeName, lcTime || reading ? json::Optional : json::Omitted) && reading)
      lcTime = &Locale::lookupLocale(localeName);

   io.field("hexByteaOutput", hexByteaOutput);
   io.field("quelvarAPI", quelvarAPI);
   int32_t style = intervalStyle;
   nameMember(io, "intervalStyle", EnumMapper(intervalStyleEntries), style);
   intervalStyle = static_cast<uint8_t>(style);
   member(io, "dateStyle", json::Required, [&](const JSONNode& node) { dateStyle = parseDateOrder(node.readString()); },
      [&](JSONDocWriter& writer) { writer.stringValue(dateOrderName(dateStyle)); });
   io.field("dateStyleLenient", dateStyleLenient);
   int64_t threshold = twoDigitYearThreshold;
   io.field("twoDigitYearThreshold", threshold);
   twoDigitYearThreshold = static_cast<uint8_t>(threshold);
   io.field("useSpoolingOperators", useSpoolingOperators);
   io.field("quoteAllIdentifiers", quoteAllIdentifiers);

   // 23: ignored settings, written only when there are some.
   StringMap ignored;
   if (!reading && ignoredSettings) ignored = *ignoredSettings;
   bool present = false;
   stringMapMember(io, "ignoredSettings", reading || !ignored.empty() ? json::Optional : json::Omitted, ignored, present);
   if (reading) {
      if (present)
         ignoredSettings = std::make_unique<StringMap>(std::move(ignored));
      else
         ignoredSettings.reset();
   }

   member(io, "activeNordaServiceVersion", json::Required,
      [&](const JSONNode& node) {
         if (node.type == JSONNode::Null) {
            activeNordaServiceVersion.reset();
            return;
         }
         NordaServiceVersion version;
         json::ValueIO<NordaServiceVersion>::input(io, version);
         activeNordaServiceVersion = version;
      },
      [&](JSONDocWriter& writer) {
         if (activeNordaServiceVersion)
            json::ValueIO<NordaServiceVersion>::output(io, *activeNordaServiceVersion);
         else
            writer.nullValue();
      });
   std::string application = getApplicationName();
   io.field("applicationName", application);
   if (reading) setApplicationName(application);
   int64_t floatDigits = extraFloatDigits;
   io.field("extraFloatDigits", floatDigits);
   extraFloatDigits = static_cast<int32_t>(floatDigits);
   member(io, "clientContext", json::Required,
      [&](const JSONNode&) {
         io.field("jsonContext", clientContext.jsonContext);
         io.field("extUser", clientContext.extUser);
         io.field("extSite", clientContext.extSite);
      },
      [&](JSONDocWriter& writer) {
         JSONWriter::State object = writer.beginObject(JSONWriter::Style::SingleLine);
         io.field("jsonContext", clientContext.jsonContext);
         io.field("extUser", clientContext.extUser);
         io.field("extSite", clientContext.extSite);
         writer.endObject(object);
      });
   int32_t formatCode = defaultResultFormatCode;
   nameMember(io, "defaultResultFormatCode", EnumMapper(resultFormatEntries), formatCode);
   defaultResultFormatCode = static_cast<uint16_t>(formatCode);
   int32_t encryption = static_cast<int32_t>(passwordEncryption);
   nameMember(io, "passwordEncryption", EnumMapper(passwordEncryptionEntries), encryption);
   passwordEncryption = static_cast<PasswordEncryption>(encryption);

   // 30: per-session values of engine settings, as their settings render them.
   StringMap overrides;
   if (!reading)
      for (const auto& [setting, value] : globalSettingOverrides)
         overrides.emplace(std::string(setting->getName()), setting->anyToString(value));
   stringMapMember(io, "globalSettingOverrides", json::Required, overrides, present);
   if (reading)
      for (const auto& [name, value] : overrides) {
         SettingBase* setting = GlobalSettings::lookupSetting(name);
         if (!setting || !setting->getOptions().has(SettingOptions::Public) ||
             !setting->getOptions().has(SettingOptions::Session))
            fail(LocalizedString(modulePath, "Unknown setting '{0}'", name));
         try {
            setGlobalSettingOverride(*setting, value);
         } catch (const RuntimeException& error) {
            fail(LocalizedString(modulePath, "Failed to apply setting override: '{0}'", error.message));
         }
      }
   io.field("userAgent", userAgent);
   io.field("clientInfo", clientInfo);
}

std::string Session::writeStateDocument() {
   LeanStringStream<4096> stream;
   JSONDocWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::SingleLine);
   json::IO io(writer, nullptr, 0);
   JSONWriter::State object = writer.beginObject(JSONWriter::Style::SingleLine);
   mapState(io);
   writer.endObject(object);
   return stream.str();
}

void Session::readStateDocument(std::string_view text) {
   std::unique_ptr<JSONNode> root = JSONReader::parse(text);
   JSONNode* cursor = root.get();
   json::IO io(&cursor, nullptr, true);
   io.expectObject();
   io.enterObject();
   mapState(io);
   io.leaveObject();
}

}
