// Turning the StartupMessage's user and parameters into the login state.
#include "tools/nordad/LoginState.hpp"

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "tools/nordad/OptionsParser.hpp"

#include <string.h>

#include <map>
#include <string_view>
#include <system_error>

namespace server {

namespace {

using norda::LocalizedString;
using norda::RuntimeException;
using norda::makeSqlstate;
using norda::logging::Level;
using norda::logging::Log;

// Builds a LoginState from the user name and the start-up parameters, and wipes key texts along
// the way. parseLoginState first splits the "options" string into state.options and
// state.capabilities, then reads the database parameter, plain or JSON, and finally takes the
// remaining known options out of the map one by one. Plain databases draw access_mode and
// encryption_key from those options, so the options must be collected first. Refusals are thrown
// as RuntimeException with an SQLSTATE. The parameters are changed in place: keys in them are
// zeroed or replaced by the mask.
constexpr const char* modulePath = "norda/tools/nordad/ClientConnection";
constexpr std::string_view capabilityPrefix = "capability_";
constexpr std::string_view secretName = "encryption_key";
constexpr const char* mask = "****";

// Overwrites the text with zero bytes; its length stays.
void wipe(std::string& text) {
   // explicit_bzero is used because a plain memset on text about to be freed may be optimised
   // away.
   explicit_bzero(text.data(), text.size());
}

bool mentionsSecret(std::string_view text) {
   return text.find(secretName) != std::string_view::npos;
}

// Parameters whose value is never logged, whatever a client puts there.
bool isSecretParameter(std::string_view name) {
   return name == secretName || name == "password";
}

bool isBlank(char c) {
   return c == ' ' || (c >= '\t' && c <= '\r');
}

// Looks at the first non-blank character only: "  [{" is JSON, "main" is not, and an empty or
// blank value is not either.
bool isJsonDatabaseValue(const std::string& value) {
   for (char c : value)
      if (!isBlank(c)) return c == '[';
   return false;
}

void logStartupError(const norda::logging::LogContext& context, const char* reason, const char* key = nullptr,
   std::string_view value = {}) {
   Log log(Level::error, "connection-startup-error", std::nullopt, &context);
   if (!log.active) return;
   log.writer().objectEntry("reason");
   log.writer().stringValue(reason);
   if (key) {
      log.writer().objectEntry(key);
      log.writer().stringValue(value);
   }
}

// Takes an option: hands its value to the handler and removes it; leaves the defaults when absent.
template <class Handler>
void takeOption(LoginState& state, const std::string& name, Handler&& handler) {
   auto found = state.options.find(name);
   if (found == state.options.end()) return;
   // Copied, not moved: a moved short string leaves its bytes in the erased entry.
   std::string value = found->second;
   wipe(found->second);
   // Erased before the handler runs, so the option is gone even if the handler throws. The handler
   // gets a local copy that it may move from or wipe.
   state.options.erase(found);
   handler(value);
}

bool parseBoolOption(const std::string& value) {
   return norda::RuntimeFunctions::parseBool(value.data(), static_cast<unsigned>(value.size()));
}

// Wipes the texts that may hold a key once the login state has been read: every "options"
// value (nothing reads it afterwards) and, when the start-up is refused, every "database" value
// that names a key.
class SecretTextGuard {
   public:
   explicit SecretTextGuard(StartupParameters& parameters) : parameters(parameters) {}
   SecretTextGuard(const SecretTextGuard&) = delete;
   SecretTextGuard& operator=(const SecretTextGuard&) = delete;
   // Runs on return and on a throw alike. While done is false the start-up counts as refused, and
   // a database text naming a key is zeroed too; after success only the "options" values are.
   ~SecretTextGuard() {
      for (auto& [name, value] : parameters)
         if (name == "options" || (!done && name == "database" && mentionsSecret(value))) wipe(value);
   }
   bool done = false;

   private:
   StartupParameters& parameters;
};

// The pairs of the option string as "connection-startup-options" shows them.
struct LoggedOption {
   std::string name;
   std::string value;
};

// Values are copied, not moved, into the state so that the pair's own text can be wiped
// afterwards.
void collectOptions(LoginState& state, OptionPairs& pairs, std::vector<LoggedOption>* logged,
   const norda::logging::LogContext& context) {
   for (auto& [parsedName, value] : pairs) {
      if (logged) logged->push_back({parsedName, isSecretParameter(parsedName) ? std::string(mask) : value});
      // Renamed before the duplicate test, so giving both spellings counts as a duplicate.
      std::string name = parsedName == "requested_protocol_version" ? std::string("requestedProtocolVersion") : parsedName;
      if (state.options.contains(name)) {
         logStartupError(context, "duplicate option", "option-name", name);
         throw RuntimeException(makeSqlstate("08P01"),
            LocalizedString(modulePath, "error parsing options: duplicate option \"{0}\"", name));
      }
      if (name.starts_with(capabilityPrefix))
         state.capabilities.emplace(std::move(name), value);
      else
         state.options.emplace(std::move(name), value);
      wipe(value);
   }
}

// requestedProtocolVersion on its own is dropped, active_protocol_version on its own stays in the
// options, and both together are refused.
void checkProtocolVersionOptions(LoginState& state, const norda::logging::LogContext& context) {
   auto requested = state.options.find("requestedProtocolVersion");
   if (requested == state.options.end()) return;
   if (state.options.contains("active_protocol_version")) {
      logStartupError(context, "conflicting `requestedProtocolVersion` and `active_protocol_version`");
      throw RuntimeException(makeSqlstate("08P01"),
         LocalizedString(modulePath, "conflicting `requestedProtocolVersion` and `active_protocol_version`"));
   }
   state.options.erase(requested);
}

// A plain "database" value: one database, or none for the compatibility names.
void addPlainDatabase(LoginState& state, const std::string& value, StartupParameters& parameters,
   const LoginStateEnvironment& environment) {
   // For user "ann", the names "ann" and "postgres" add no database here. The caller still counts
   // the parameter as given, so the ":main" default is not added either.
   if (environment.postgresConnectCompatibility && (value == "postgres" || value == state.user)) return;
   LoginState::DatabaseSpecification wanted;
   wanted.alias = value;
   wanted.path = value;
   takeOption(state, "access_mode", [&](std::string& mode) {
      // Lower-cases ASCII letters by setting bit 0x20: 'A' is 0x41 and becomes 0x61, 'a'.
      for (char& c : mode)
         if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
      try {
         wanted.accessMode = norda::parseAccessMode(mode);
         wanted.accessModeGiven = true;
      } catch (const RuntimeException& e) {
         throw RuntimeException(e.state, LocalizedString(modulePath, "error parsing access mode: {0}", e.message));
      }
   });
   takeOption(state, std::string(secretName), [&](std::string& key) {
      wanted.encryptionKey = norda::SecureCharVector(key);
      // The key now lives in the SecureCharVector; the handler's copy is zeroed, and so is the raw
      // "options" text, which held the key too and was already split into pairs.
      wipe(key);
      for (auto& [name, text] : parameters)
         if (name == "options") wipe(text);
   });
   state.databases.push_back(std::move(wanted));
}

// An empty name passes; "team-1" passes and "team_1" is refused.
void checkWorkspaceName(const std::string& name) {
   for (char c : name) {
      bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!allowed)
         throw RuntimeException(makeSqlstate("08P01"),
            LocalizedString(modulePath,
               "`workspace` contains unsupported characters. Only alphanumeric ASCII characters and '-' are allowed"));
   }
}

std::string generateSessionIdentifier() {
   try {
      // UUID text is 36 characters, 32 hex digits and 4 hyphens. There is no room for a
      // terminator, so the length is passed on explicitly.
      char text[36];
      norda::formatUUID(norda::generateUUID(), text);
      return std::string(text, sizeof(text));
   } catch (const std::system_error& e) {
      RuntimeException::throwFromSystemError(makeSqlstate("58000"), LocalizedString(modulePath, "`generateUUIDv4()` failed."),
         e);
   }
}

// Must run after the database parameter was interpreted, because the parameter values are logged
// as they stand and JSON keys are masked only by then.
void logStartupOptions(const LoginState& state, const StartupParameters& parameters, const std::vector<LoggedOption>& options,
   const norda::logging::LogContext& context) {
   Log log(Level::info, "connection-startup-options", std::nullopt, &context);
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("db-user");
   writer.stringValue(state.user);
   writer.objectEntry("parameters");
   auto outer = writer.beginObject(norda::JSONWriter::Style::SingleLine);
   for (const auto& [name, value] : parameters) {
      // The raw text may hold a key; the options are shown below from the masked pairs instead.
      if (name == "options") continue;
      writer.objectEntry(name);
      writer.stringValue(isSecretParameter(name) ? std::string_view(mask) : std::string_view(value));
   }
   if (!options.empty()) {
      writer.objectEntry("options");
      auto inner = writer.beginObject(norda::JSONWriter::Style::SingleLine);
      for (const auto& option : options) {
         writer.objectEntry(option.name);
         writer.stringValue(option.value);
      }
      writer.endObject(inner);
   }
   writer.endObject(outer);
}

// The members of one element of a JSON database list; the parsed document keeps "****" in
// place of a key.
std::map<std::string, std::string> readDatabaseElement(norda::JSONNode& element, bool& hadKey) {
   element.checkJSONType(norda::JSONNode::Object);
   std::map<std::string, std::string> members;
   for (norda::JSONNode* member = element.firstChild.get(); member; member = member->nextSibling.get()) {
      if (members.contains(member->key)) norda::json::throwDuplicateEntry(*member);
      members.emplace(member->key, member->readString());
      if (member->key == secretName) {
         // Zeroed before the assignment, which need not overwrite all of a longer key with its
         // four characters. hadKey tells the caller that the document was altered.
         wipe(member->value);
         member->value = mask;
         hadKey = true;
      }
   }
   return members;
}

// Removes a member from the element's map and returns its text.
std::optional<std::string> takeMember(std::map<std::string, std::string>& members, const char* name) {
   auto found = members.find(name);
   // Absent is told apart from empty: a "path" of "" yields an empty text and counts as given.
   if (found == members.end()) return std::nullopt;
   std::string text = found->second;
   wipe(found->second);
   members.erase(found);
   return text;
}

// Wipes the keys a document still holds in the clear.
void wipeKeys(norda::JSONNode* document) {
   // The document is null when the parser itself threw, and after a failed type check it may be
   // something other than an array.
   if (!document || document->type != norda::JSONNode::Array) return;
   for (norda::JSONNode* element = document->firstChild.get(); element; element = element->nextSibling.get()) {
      if (element->type != norda::JSONNode::Object) continue;
      for (norda::JSONNode* member = element->firstChild.get(); member; member = member->nextSibling.get())
         if (member->key == secretName) wipe(member->value);
   }
}

// Zeroes whatever is left in the map when makeSpecification ends, which matters when it throws
// before the key was taken out.
class MemberWiper {
   public:
   explicit MemberWiper(std::map<std::string, std::string>& members) : members(members) {}
   MemberWiper(const MemberWiper&) = delete;
   MemberWiper& operator=(const MemberWiper&) = delete;
   ~MemberWiper() {
      for (auto& [name, text] : members) wipe(text);
   }

   private:
   std::map<std::string, std::string>& members;
};

// Each known member is taken out of the map as it is read, so what remains at the end is unknown
// and refused. path and alias are required; local, access_mode and encryption_key are optional.
LoginState::DatabaseSpecification makeSpecification(std::map<std::string, std::string>& members) {
   MemberWiper wiper(members);
   LoginState::DatabaseSpecification wanted;
   auto path = takeMember(members, "path");
   if (!path)
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "missing database path in database name"));
   wanted.path = std::move(*path);
   if (auto local = takeMember(members, "local")) {
      auto result = norda::SettingInterpreter<bool>().interpret(local->c_str());
      if (!result.isSuccess())
         throw RuntimeException(makeSqlstate("42601"),
            LocalizedString(modulePath, "invalid value for parameter 'local': {0}", *local));
      wanted.local = result.value;
   }
   auto alias = takeMember(members, "alias");
   if (!alias) throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "missing alias in database name"));
   wanted.alias = std::move(*alias);
   if (auto mode = takeMember(members, "access_mode")) {
      wanted.accessMode = norda::parseAccessMode(*mode);
      wanted.accessModeGiven = true;
   }
   if (auto key = takeMember(members, std::string(secretName).c_str())) {
      wanted.encryptionKey = norda::SecureCharVector(*key);
      wipe(*key);
   }
   // The map is sorted, so with "zone" and "colour" left over the message names "colour".
   if (!members.empty())
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(modulePath, "unexpected JSON entry '{0}' in connection string", members.begin()->first));
   return wanted;
}

}

// Covers options that parsing did not take, such as an encryption_key sent beside a JSON database
// list.
LoginState::~LoginState() {
   for (auto& [name, value] : options) wipe(value);
   for (auto& [name, value] : capabilities) wipe(value);
}

// Works in two passes: every element is read into a map first, so the keys in the document are
// masked before any specification is built. On success the caller's text is rewritten if it held a
// key.
std::vector<LoginState::DatabaseSpecification> interpretDatabaseString(std::string& value) {
   std::unique_ptr<norda::JSONNode> document;
   std::vector<std::map<std::string, std::string>> elements;
   bool hadKey = false;
   try {
      document = norda::JSONReader::parse(value);
      document->checkJSONType(norda::JSONNode::Array);
      for (norda::JSONNode* element = document->firstChild.get(); element; element = element->nextSibling.get())
         elements.push_back(readDatabaseElement(*element, hadKey));
   } catch (const norda::JSONException& e) {
      // Elements not yet read still hold their keys in the document; those already read hold them
      // in the maps.
      wipeKeys(document.get());
      for (auto& members : elements)
         for (auto& [name, text] : members) wipe(text);
      // A syntax error may quote a piece of the text, and the text may hold a key.
      LocalizedString reason = mentionsSecret(value) ? LocalizedString::fromText(mask) : e.message;
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(modulePath, "invalid JSON supplied as database name: {0}", reason));
   }
   std::vector<LoginState::DatabaseSpecification> specifications;
   for (size_t i = 0; i < elements.size(); ++i) {
      try {
         specifications.push_back(makeSpecification(elements[i]));
      } catch (...) {
         // makeSpecification has wiped element i itself, and earlier ones are used up. Of three
         // elements with the second failing, i is 1 and this wipes elements[2].
         for (size_t j = i + 1; j < elements.size(); ++j)
            for (auto& [name, text] : elements[j]) wipe(text);
         throw;
      }
   }
   // Without a key the client's text stays as it was sent. With one, the old text is zeroed before
   // the printed document, with "****" for each key, takes its place.
   if (hadKey) {
      wipe(value);
      value = document->print();
   }
   return specifications;
}

std::unique_ptr<LoginState> parseLoginState(const std::string& user, StartupParameters& parameters,
   const LoginStateEnvironment& environment) {
   const auto& context = environment.logContext;
   SecretTextGuard guard(parameters);
   auto state = std::make_unique<LoginState>();
   state->creationTime = norda::Timestamp::now();
   state->user = user;

   std::vector<LoggedOption> loggedOptions;
   // Only the first "options" parameter is parsed; the break below leaves a further one unread.
   for (auto& [name, value] : parameters) {
      if (name != "options") continue;
      OptionPairs pairs = parseOptionString(value, context);
      try {
         collectOptions(*state, pairs, environment.logConnection ? &loggedOptions : nullptr, context);
      } catch (...) {
         for (auto& pair : pairs) wipe(pair.second);
         throw;
      }
      break;
   }

   std::optional<std::string> serviceVersion;
   takeOption(*state, "norda_service_version", [&](std::string& text) { serviceVersion = std::move(text); });
   // Called even without a version in the options; the major number it returns decides below
   // whether the protocol version options are checked.
   uint32_t serviceMajor = environment.setServiceVersion(serviceVersion);

   bool databaseGiven = false;
   for (auto& [name, value] : parameters) {
      if (name == "database") {
         if (isJsonDatabaseValue(value))
            state->databases = interpretDatabaseString(value);
         else
            addPlainDatabase(*state, value, parameters, environment);
         // Copied only now, after interpretDatabaseString has put the mask in place of the keys in
         // value.
         state->databaseParameter = value;
         databaseGiven = true;
      } else if (name == "application_name") {
         state->applicationName = value;
      }
   }
   if (!databaseGiven) {
      LoginState::DatabaseSpecification main;
      main.alias = "postgres";
      main.path = ":main";
      state->databases.push_back(std::move(main));
   }

   // With another major version both protocol options stay in the map unchecked.
   if (serviceMajor == 0) checkProtocolVersionOptions(*state, context);

   takeOption(*state, "workspace", [&](std::string& value) {
      checkWorkspaceName(value);
      state->workspace = std::move(value);
   });
   takeOption(*state, "service_config", [&](std::string& value) { state->serviceConfig = std::move(value); });
   takeOption(*state, "allow_redirects", [&](std::string& value) { state->allowRedirects = parseBoolOption(value); });
   takeOption(*state, "request_migration", [&](std::string& value) { state->requestMigration = parseBoolOption(value); });
   // A supplied identifier implies routing, but was_routed is read next and wins: "abc" with
   // was_routed=false ends as not routed. Both come before an identifier is generated, which must
   // not count as routing.
   takeOption(*state, "session_identifier", [&](std::string& value) {
      state->wasRouted = !value.empty();
      state->sessionIdentifier = std::move(value);
   });
   takeOption(*state, "was_routed", [&](std::string& value) { state->wasRouted = parseBoolOption(value); });
   // An identifier sent empty is replaced just like an absent one.
   if (state->sessionIdentifier.empty()) state->sessionIdentifier = generateSessionIdentifier();
   takeOption(*state, "failed_connection_attempts", [&](std::string& value) {
      Log log(Level::warning, "connection-failed-connection-attempts", std::nullopt, &context);
      if (log.active) {
         log.writer().objectEntry("addresses");
         log.writer().stringValue(value);
      }
      state->failedConnectionAttempts = std::move(value);
   });

   if (environment.logConnection) logStartupOptions(*state, parameters, loggedOptions, context);
   // Set as the last step, since a throw before this must still count as a refusal.
   guard.done = true;
   return state;
}

}
