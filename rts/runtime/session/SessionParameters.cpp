// SET, SHOW and RESET of the session: the parameters of the table by their kind, and the public
// session-scoped engine settings as overrides of the session.
#include "rts/runtime/session/Session.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/StringHelpers.hpp"
#include "rts/runtime/session/FormatCode.hpp"
#include "rts/runtime/session/IdentifierQuoting.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/session/PostgresParameter.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/session/SessionFeatures.hpp"
#include "rts/runtime/session/SessionSettingInterpreters.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "rts/runtime/session/TransactionIsolation.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace norda {

namespace {

// Each call resolves a name in the Postgres parameter table first and turns to the engine settings
// only when no row matches, so a row hides a setting of the same name. SET, RESET and SHOW of a
// row each go through a switch over its kind, and a change of one kind usually has to be made in
// all three. Values of rows live in fields of the session, while engine settings are kept as
// interpreted overrides keyed by the setting. Several of these fields and the overrides also enter
// the session's plan-cache keys, so setting them changes which cached plans match.
constexpr const char* modulePath = "norda/rts/runtime/Session";

using Kind = PostgresParameterKind;

// The position of a name is the code kept in intervalStyle: SET stores the index it finds and SHOW
// indexes with it. Reordering the names would change the meaning of stored codes; "postgres" is 1,
// for example.
constexpr std::array<const char*, 4> intervalStyleNames{"sql_standard", "postgres", "postgres_verbose", "iso_8601"};

// 22023 is the SQLSTATE for an invalid parameter value. As the function never returns, a switch
// case may end in a call of it without a break.
[[noreturn]] void throwInvalidArgument(LocalizedString message) {
   throw RuntimeException(makeSqlstate("22023"), std::move(message));
}

[[noreturn]] void throwInvalidValue(const std::string& name) {
   throwInvalidArgument(LocalizedString(modulePath, "invalid configuration parameter value for '{0}'", name));
}

[[noreturn]] void throwCannotChange(const std::string& name) {
   throwInvalidArgument(LocalizedString(modulePath, "cannot change configuration parameter '{0}'", name));
}

// 55P02 is the SQLSTATE for a parameter that cannot be changed now, in contrast to the 22023 of a
// bad value. SET and RESET of the connection-only kinds both end here.
[[noreturn]] void throwOnlyAtConnection(const std::string& name) {
   throw RuntimeException(makeSqlstate("55P02"),
      LocalizedString(modulePath, "setting '{0}' can only be specified when establishing a connection!", name));
}

// The result refers into values, so it is valid only as long as the caller's vector. An empty list
// is refused just as one of two or more values is, which makes front() valid.
const std::string& oneValue(const std::string& name, const std::vector<std::string>& values) {
   if (values.size() != 1)
      throwInvalidArgument(LocalizedString(modulePath, "setting '{0}' takes only one argument", name));
   return values.front();
}

bool parseBoolValue(const std::string& text) {
   return RuntimeFunctions::parseBool(text.c_str(), static_cast<unsigned>(text.size()));
}

// The engine setting a session may hold a value of, or null.
const SettingBase* findSessionSetting(std::string_view name) {
   // A setting without the required options yields null just as an unknown name does. SET and
   // RESET then report an unrecognized parameter and SHOW returns false, so the caller does not
   // learn that the setting exists.
   const SettingBase* setting = GlobalSettings::lookupSetting(name);
   if (!setting || !setting->getOptions().has(SettingOptions::Public | SettingOptions::Session)) return nullptr;
   return setting;
}

// A session takes its own value of these settings only from a superuser: the value reaches what all sessions
// share, such as the server's memory. 42501 for anyone else, for SET and RESET alike.
void ensureMayChange(Session& session, const SettingBase& setting) {
   // Names are compared exactly with what getName() returns, so an entry must be spelled as the
   // setting spells itself.
   static constexpr std::string_view superuserOnly[] = {"spooling_operator_default_memory"};
   if (std::find(std::begin(superuserOnly), std::end(superuserOnly), setting.getName()) == std::end(superuserOnly) || session.actsAsSuperuser())
      return;
   throw RuntimeException(makeSqlstate("42501"),
      LocalizedString(modulePath, "permission denied to set parameter \"{0}\"", std::string(setting.getName())));
}

// The decimal magnitude after optional leading zeros; none when the text is not all digits or
// the number exceeds limit.
std::optional<uint64_t> parseDigits(std::string_view digits, uint64_t limit) {
   // An empty text is no number; without this test it would come out as 0, and "-" or "()" would
   // pass as integers.
   if (digits.empty()) return std::nullopt;
   uint64_t value = 0;
   for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      // The limit is tested after each digit, so value is at most limit before the next
      // multiplication. The limits passed in this code are at most 2^31, which keeps value * 10 +
      // 9 far inside 64 bits however long the text is.
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > limit) return std::nullopt;
   }
   return value;
}

// The int setting syntax: "-" or "+" in front, or the digits in parentheses for a negative number.
std::optional<int64_t> parseInteger(std::string_view text) {
   bool negative = false;
   // "(5)" gives -5. Only digits may stand between the parentheses, so "(-5)" is refused by
   // parseDigits, and so is "()".
   if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
      negative = true;
      text = text.substr(1, text.size() - 2);
   } else if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      negative = text.front() == '-';
      text.remove_prefix(1);
   }
   // The negative side reaches one further, as in a 32-bit integer: "-2147483648" is accepted and
   // "2147483648" is not. Returning 64 bits lets the magnitude 2147483648 be negated without
   // overflow.
   std::optional<uint64_t> magnitude = parseDigits(text, negative ? 2147483648u : 2147483647u);
   if (!magnitude) return std::nullopt;
   return negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
}

// The comma-separated items of the text, without the blanks around them.
std::vector<std::string_view> splitList(std::string_view text) {
   // Besides the space, the range covers tab, line feed, vertical tab, form feed and carriage
   // return.
   auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
   std::vector<std::string_view> items;
   while (true) {
      size_t comma = text.find(',');
      std::string_view item = text.substr(0, comma);
      while (!item.empty() && isBlank(item.front())) item.remove_prefix(1);
      while (!item.empty() && isBlank(item.back())) item.remove_suffix(1);
      // Empty items are kept: "ISO,,MDY" gives three items and an empty text gives one, so the
      // caller has to judge them. The views point into the caller's text and must not outlive it.
      items.push_back(item);
      if (comma == std::string_view::npos) return items;
      text.remove_prefix(comma + 1);
   }
}

// The names of a list given as one text, as PostgreSQL reads a list of identifiers: separated by commas with blanks
// around them, a name in double quotes as written ("" stands for a quote), any other lower-cased; none for a text of
// blanks. A text that is no such list (an empty name, two names without a comma) is refused.
std::vector<std::string> identifierList(const std::string& name, std::string_view text) {
   auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
   auto at = text.begin();
   auto skipBlanks = [&] {
      while (at != text.end() && isBlank(*at)) ++at;
   };
   // As an example, the text Foo, "Bar""x" gives the two names foo and Bar"x: the first is
   // lower-cased, the second keeps its case and has its doubled quote reduced to one.
   std::vector<std::string> names;
   skipBlanks();
   if (at == text.end()) return names;
   while (true) {
      std::string item;
      if (*at == '"') {
         // The opening quote is stepped over first, and blanks and commas inside the quotes then
         // belong to the name. Reaching the end of the text before a closing quote is an error.
         for (++at;; ++at) {
            if (at == text.end()) throwInvalidValue(name);
            if (*at == '"') {
               // A quote ends the name unless another one follows directly. In that case the first
               // is skipped and the second is appended as an ordinary character.
               if (at + 1 == text.end() || at[1] != '"') break;
               ++at;
            }
            item += *at;
         }
         ++at;
      } else {
         while (at != text.end() && *at != ',' && !isBlank(*at)) item += *at++;
         item = toLower(std::move(item));
      }
      // This catches "" as a name, and also an unquoted name of no characters, as between the
      // commas of "a,,b".
      if (item.empty()) throwInvalidValue(name);
      names.push_back(std::move(item));
      skipBlanks();
      if (at == text.end()) return names;
      // After a name and its trailing blanks only a comma may follow, which refuses both "a b" and
      // a quoted name with text directly behind it.
      if (*at != ',') throwInvalidValue(name);
      ++at;
      skipBlanks();
   }
}

// The kinds whose values SHOW writes as identifiers. For the two search paths the quotes matter
// when the text is read back: a name holding a comma would otherwise be split in two by
// identifierList.
bool quotesIdentifiers(Kind kind) {
   switch (kind) {
      case Kind::ApplicationName:
      case Kind::Role:
      case Kind::SchemaSearchPath:
      case Kind::SearchPath:
      case Kind::SessionAuthorization:
      case Kind::TemporaryNamespaceName:
      case Kind::LcAll:
      case Kind::LcTime: return true;
      default: return false;
   }
}

std::string joinValues(const std::vector<std::string>& values, bool quote) {
   std::string text;
   for (const std::string& value : values) {
      if (!text.empty()) text += ", ";
      text += quote ? quoteIdentifierIfNeeded(value) : value;
   }
   return text;
}

// A duration as PostgreSQL reads statement_timeout: a count of milliseconds, or a count with the
// unit ms, s, min, h or d; none when the text is no such duration.
std::optional<std::chrono::milliseconds> parseTimeout(std::string_view text) {
   // The text is cut where the digits end, and spaces before the unit are dropped: "2 min" gives 2
   // * 60000 = 120000 ms and "1500" gives 1500 ms. Units are matched in lower case only. A sign
   // leaves no leading digits and makes the rest an unknown unit, so negative durations are
   // refused.
   size_t digits = 0;
   while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
   std::string_view unit = text.substr(digits);
   while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
   constexpr std::pair<std::string_view, int64_t> units[] = {
      {"", 1}, {"ms", 1}, {"s", 1000}, {"min", 60000}, {"h", 3600000}, {"d", 86400000}};
   for (auto [name, factor] : units) {
      if (unit != name) continue;
      // Counts up to 2^31-1 as PostgreSQL's; even in days far inside the clock's range.
      std::optional<uint64_t> count = parseDigits(text.substr(0, digits), 2147483647u);
      // A unit alone, such as "ms", matches an entry but has no count, and is refused here.
      if (!count) return std::nullopt;
      return std::chrono::milliseconds(static_cast<int64_t>(*count) * factor);
   }
   return std::nullopt;
}

const char* onOff(bool value) {
   return value ? "on" : "off";
}

}

// ----- SET -----

void Session::setParameter(const std::string& name, const std::vector<std::string>& values) {
   // The number of values is checked per kind, since lists are valid for some rows. An engine
   // setting takes exactly one value, and the privilege is checked before that value is looked at.
   if (const PostgresParameter* row = findPostgresParameter(name)) return setTableParameter(*row, name, values);
   const SettingBase* setting = findSessionSetting(name);
   if (!setting) RuntimeException::throwUnrecognizedSessionConfigurationParameter(name);
   ensureMayChange(*this, *setting);
   setGlobalSettingOverride(*setting, oneValue(name, values));
}

// Entry for a value that arrives as one text instead of a parsed list. Only the two search paths
// are split into names here; any other text is passed on whole, so a comma in an application name
// stays part of it. The date style splits its own text later.
void Session::setParameterText(const std::string& name, std::string_view text) {
   const PostgresParameter* row = findPostgresParameter(name);
   if (row && (row->kind == Kind::SearchPath || row->kind == Kind::SchemaSearchPath))
      return setTableParameter(*row, name, identifierList(name, text));
   setParameter(name, {std::string(text)});
}

void Session::setTableParameter(const PostgresParameter& row, const std::string& name,
   const std::vector<std::string>& values) {
   switch (row.kind) {
      case Kind::Fixed:
      case Kind::MaxIdentifierLength:
         // Setting the value the parameter already has is accepted and changes nothing, so a
         // client that sends the default does not fail. The comparison is exact, including case
         // and the number of values.
         if (values != row.defaultValues) throwCannotChange(name);
         return;
      case Kind::Stored: {
         const std::string& value = oneValue(name, values);
         // The map is created on first use, so a session that never touches such a parameter
         // carries only a null pointer. The values are only stored and reported back here, but
         // they do enter the analysis key.
         if (!ignoredSettings) ignoredSettings = std::make_unique<std::unordered_map<std::string, std::string>>();
         (*ignoredSettings)[row.name] = value;
         return;
      }
      case Kind::ByteaOutput: {
         std::string value = toLower(oneValue(name, values));
         if (value != "hex" && value != "escape") throwInvalidValue(name);
         hexByteaOutput = value == "hex";
         return;
      }
      // The encoding is checked but not stored, as both accepted names mean UTF-8; SHOW reports
      // the default of the row.
      case Kind::ClientEncoding: {
         std::string value = toLower(oneValue(name, values));
         if (value != "utf8" && value != "unicode") throwInvalidValue(name);
         return;
      }
      case Kind::ExternalClientContext: {
         const std::string& value = oneValue(name, values);
         // The JSON error is turned into a parameter error that names the parameter and the value,
         // so the client sees which SET failed.
         try {
            setClientContext(ClientContext(value));
         } catch (const JSONException& e) {
            RuntimeException::throwInvalidParameterValueSessionConfigurationParameter(name, value, e.message);
         }
         return;
      }
      case Kind::DateStyle:
         // A text may itself be a list, as the server reports the style ("ISO, MDY").
         for (const std::string& value : values) {
            for (std::string_view part : splitList(value)) {
               std::string lower = toLower(std::string(part));
               // ISO is the one output format SHOW reports, so there is nothing to store for it.
               // Any other part has to be a date order, which parseDateOrder writes to dateStyle.
               if (lower == "iso") continue;
               if (!parseDateOrder(lower, dateStyle)) throwInvalidValue(name);
            }
         }
         return;
      case Kind::DateStyleLenient: dateStyleLenient = parseBoolValue(oneValue(name, values)); return;
      case Kind::ActiveProtocolVersion:
         // Called only for its check, so that a wrong number of arguments gets its own message. No
         // value is accepted, and RESET throws too because it comes through this case with the
         // row's default.
         oneValue(name, values);
         throwInvalidArgument(LocalizedString(modulePath, "Cannot change the active protocol version"));
      case Kind::ApplicationName: setApplicationName(oneValue(name, values)); return;
      case Kind::ExtraFloatDigits: {
         std::optional<int64_t> digits = parseInteger(oneValue(name, values));
         if (!digits) throwInvalidValue(row.name);
         // Text that is no 32-bit integer has already been refused as invalid; a proper integer
         // beyond the bounds gets the message that states the range.
         if (*digits < minExtraFloatDigits || *digits > maxExtraFloatDigits)
            throwInvalidArgument(LocalizedString(modulePath,
               "{0} is outside the valid range for parameter '{1}' ({2} .. {3})", *digits, name,
               minExtraFloatDigits, maxExtraFloatDigits));
         extraFloatDigits = static_cast<int32_t>(*digits);
         return;
      }
      case Kind::IntervalStyle: {
         std::string value = toLower(oneValue(name, values));
         for (size_t code = 0; code < intervalStyleNames.size(); ++code) {
            if (value == intervalStyleNames[code]) {
               intervalStyle = static_cast<uint8_t>(code);
               return;
            }
         }
         throwInvalidValue(name);
      }
      case Kind::QuoteAllIdentifiers: quoteAllIdentifiers = parseBoolValue(oneValue(name, values)); return;
      case Kind::DefaultTransactionReadOnly: defaultTransactionReadOnly = parseBoolValue(oneValue(name, values)); return;
      // The level is only validated. Nothing is stored, which is why RESET has nothing to undo and
      // SHOW returns a constant name.
      case Kind::TransactionIsolation:
         if (!parseIsolationLevel(oneValue(name, values))) throwInvalidValue(name);
         return;
      case Kind::StatementTimeout: {
         std::optional<std::chrono::milliseconds> timeout = parseTimeout(oneValue(name, values));
         if (!timeout) throwInvalidValue(name);
         statementTimeout = *timeout;
         return;
      }
      // This changes the running transaction, not the session. Without a transaction the value is
      // parsed and then dropped; the default for transactions is a parameter of its own.
      case Kind::TransactionReadOnly: {
         bool readOnly = parseBoolValue(oneValue(name, values));
         if (TransactionBase* transaction = TransactionBase::getCurrentTransaction()) transaction->readOnly = readOnly;
         return;
      }
      case Kind::Role:
         authorizationSupport.ensureEnabled(LocalizedString());
         setRole(oneValue(name, values));
         return;
      // The list replaces the old one as given. Any number of names is allowed, also none, and
      // this code does not check that the schemas exist.
      case Kind::SchemaSearchPath: schemaSearchPath = values; return;
      case Kind::SearchPath: searchPath = values; return;
      case Kind::SessionAuthorization:
         authorizationSupport.ensureEnabled(LocalizedString());
         setSessionAuthorization(oneValue(name, values));
         return;
      case Kind::TimeZone: {
         const std::string& value = oneValue(name, values);
         std::string lower = toLower(value);
         // A null timeZone stands for the server's local zone, the same state RESET restores. SHOW
         // turns it back into "localtime".
         if (lower == "localtime") {
            timeZone = nullptr;
            return;
         }
         // The lookup gets the lower-cased name, so case does not matter to the client, while the
         // error quotes the name as it was typed.
         const ZoneInfo* zone = ZoneInfo::lookup(lower.data(), static_cast<uint32_t>(lower.size()));
         if (!zone) throwInvalidArgument(LocalizedString(modulePath, "unknown time zone '{0}'", value));
         timeZone = zone;
         return;
      }
      case Kind::TwoDigitYearThreshold: {
         // There are two limits: 150 parses and then gets the message about the range 0 to 99,
         // while 300 exceeds 255 and is reported as an invalid value. What remains fits the 8-bit
         // field.
         std::optional<uint64_t> threshold = parseDigits(oneValue(name, values), 255);
         if (!threshold) throwInvalidValue(row.name);
         if (*threshold > maxTwoDigitYearThreshold)
            throwInvalidArgument(LocalizedString(modulePath, "{0} is outside the valid range for parameter '{1}' (0 .. 99)",
               *threshold, name));
         twoDigitYearThreshold = static_cast<uint8_t>(*threshold);
         return;
      }
      case Kind::CanonicalEquivalence: canonicalEquivalence = parseBoolValue(oneValue(name, values)); return;
      case Kind::ResultFormatCode: {
         // Parsing goes into a local variable, so a refused text leaves the session's format as it
         // was. The format is part of the code generation key, so another format means another
         // cached plan.
         FormatCode::Tag code;
         if (!FormatCode::parse(oneValue(name, values), code)) throwInvalidValue(name);
         defaultResultFormatCode = code;
         return;
      }
      case Kind::LogScopeStart: throwCannotChange(name);
      case Kind::UseSpoolingOperators: useSpoolingOperators = parseBoolValue(oneValue(name, values)); return;
      case Kind::TemporaryNamespaceName: setTemporaryNamespaceName(oneValue(name, values)); return;
      case Kind::LcAll:
      // Both parameters write the same field, so setting one also changes what SHOW reports for
      // the other. Only the address of the locale is kept, so the object must outlive its use by
      // the session.
      case Kind::LcTime: lcTime = &Locale::lookupLocale(oneValue(name, values)); return;
      case Kind::PasswordEncryption:
         if (!parsePasswordEncryption(oneValue(name, values), passwordEncryption)) throwInvalidValue(name);
         return;
      case Kind::QuelvarApi: setQuelvarApi(parseBoolValue(oneValue(name, values)), name); return;
      case Kind::UserAgent: userAgent = oneValue(name, values); return;
      case Kind::ClientInfo: clientInfo = oneValue(name, values); return;
      case Kind::Workspace:
      case Kind::ServiceConfig:
      case Kind::SessionIdentifier: throwOnlyAtConnection(name);
   }
}

void Session::setQuelvarApi(bool on, const std::string& name) {
   // The switch goes one way: once on, it cannot be turned off, and a RESET to an off value fails
   // here as well. Turning it off while it is off passes.
   if (quelvarAPI && !on)
      throw RuntimeException(makeSqlstate("55P02"),
         LocalizedString(modulePath, "The configuration parameter `{0}` cannot be changed.", name));
   // The attachments are checked before the flag is written, so when one of them throws, the flag
   // keeps its old value.
   if (on)
      for (const DatabaseAttachment& attached : attachedDatabases) attached.checkSingleConnection();
   quelvarAPI = on;
}

void Session::setTemporaryNamespaceName(const std::string& name) {
   // The namespace lies in the session database, which must exist to carry another name. Keeping
   // the name needs no database, so RESET and RESET ALL do not make one.
   if (!sessionDatabase.database && name == temporaryNamespaceName) return;
   // The database is obtained before the name is stored, so a failure here leaves the old name in
   // place.
   getSessionDatabase();
   temporaryNamespaceName = name;
}

void Session::setGlobalSettingOverride(const SettingBase& setting, const std::string& text) {
   // setParameter has already filtered by findSessionSetting; this check is for callers that pass
   // a setting directly.
   if (!setting.getOptions().has(SettingOptions::Session))
      throw RuntimeException(makeSqlstate("55P02"),
         LocalizedString(modulePath, "setting '{0}' cannot be set for a session", std::string(setting.getName())));
   // The text is interpreted before the map is touched, so a refused value leaves an earlier
   // override standing.
   AnySettingInterpretationResult result = setting.interpretAny(SettingValue(text, SettingProvenance::Unspecified, ""));
   if (!result.isSuccess())
      RuntimeException::throwInvalidParameterValueSessionConfigurationParameter(setting.getName(), text, *result.message);
   // The key is the address of the setting, so a second SET replaces the first value and there is
   // at most one override per setting. The overrides are written into the code generation key by
   // name and value.
   globalSettingOverrides.insert_or_assign(&setting, std::move(result.value));
}

// ----- RESET -----

void Session::resetParameter(const std::string& name) {
   if (const PostgresParameter* row = findPostgresParameter(name)) return resetTableParameter(*row, name);
   const SettingBase* setting = findSessionSetting(name);
   if (!setting) RuntimeException::throwUnrecognizedSessionConfigurationParameter(name);
   ensureMayChange(*this, *setting);
   // Erasing does nothing when the session holds no override, so RESET may be repeated.
   globalSettingOverrides.erase(setting);
}

void Session::resetTableParameter(const PostgresParameter& row, const std::string& name) {
   switch (row.kind) {
      // SET never stores anything for these kinds, so there is nothing to restore.
      case Kind::Fixed:
      case Kind::ClientEncoding:
      case Kind::MaxIdentifierLength: return;
      // Goes back to the name kept in startupApplicationName, not to a default of the table.
      case Kind::ApplicationName: setApplicationName(startupApplicationName); return;
      case Kind::Stored:
      case Kind::ActiveProtocolVersion:
      case Kind::ByteaOutput:
      case Kind::IntervalStyle:
      case Kind::SchemaSearchPath:
      case Kind::SearchPath:
      // These go through SET with the defaults of the row, so a default passes the same checks and
      // conversions as a client's value.
      case Kind::QuelvarApi: return setTableParameter(row, row.name, row.defaultValues);
      case Kind::PasswordEncryption: passwordEncryption = startPasswordEncryption; return;
      case Kind::ExternalClientContext: setClientContext(ClientContext()); return;
      // The qualifier is needed because the session's member of the same name hides the engine
      // setting. The setting is read at the time of the RESET, so its current value counts. The
      // next few kinds work the same way.
      case Kind::DateStyle: dateStyle = norda::dateStyle.get(); return;
      case Kind::DateStyleLenient: dateStyleLenient = norda::dateStyleLenient.get(); return;
      case Kind::ExtraFloatDigits: extraFloatDigits = norda::extraFloatDigits.get(); return;
      case Kind::TwoDigitYearThreshold:
         twoDigitYearThreshold = static_cast<uint8_t>(norda::twoDigitYearThreshold.get());
         return;
      case Kind::UseSpoolingOperators: useSpoolingOperators = spoolingOperatorsByDefault(); return;
      case Kind::QuoteAllIdentifiers: quoteAllIdentifiers = false; return;
      case Kind::DefaultTransactionReadOnly: defaultTransactionReadOnly = false; return;
      case Kind::TransactionIsolation: return;
      case Kind::StatementTimeout: statementTimeout = std::chrono::milliseconds(0); return;
      case Kind::TransactionReadOnly:
         // Returns the running transaction to the session's default, which may be read-only, and
         // not simply to off.
         if (TransactionBase* transaction = TransactionBase::getCurrentTransaction())
            transaction->readOnly = defaultTransactionReadOnly;
         return;
      case Kind::CanonicalEquivalence: canonicalEquivalence = true; return;
      case Kind::ResultFormatCode: defaultResultFormatCode = FormatCode::Text; return;
      case Kind::TimeZone: timeZone = nullptr; return;
      case Kind::LcAll:
      case Kind::LcTime: lcTime = &Locale::getDefaultLocale(); return;
      case Kind::UserAgent: userAgent.clear(); return;
      case Kind::ClientInfo: clientInfo.clear(); return;
      case Kind::Role: resetRole(); return;
      case Kind::SessionAuthorization: resetSessionAuthorization(); return;
      case Kind::TemporaryNamespaceName: setParameter("temporary_namespace_name", {"pg_temp"}); return;
      // RESET is the action of this parameter: it begins a new log scope, while SET is refused and
      // SHOW finds no value. With the feature off, the name is reported as unrecognized.
      case Kind::LogScopeStart:
         if (!introspectionFunctions.get()) RuntimeException::throwUnrecognizedSessionConfigurationParameter(name);
         beginLogScope();
         return;
      case Kind::Workspace:
      case Kind::ServiceConfig:
      case Kind::SessionIdentifier: throwOnlyAtConnection(name);
   }
}

void Session::resetAllParameters() {
   for (const auto& [key, row] : postgresParameterIndex) {
      // An exception from a RESET ends the loop and leaves the remaining parameters and the
      // overrides as they were. A kind whose RESET throws therefore needs the KeepOnResetAll flag.
      if (row->kind == Kind::Fixed || (row->flags & PostgresParameterFlags::KeepOnResetAll)) continue;
      resetParameter(key);
   }
   globalSettingOverrides.clear();
}

// ----- SHOW -----

bool Session::getParameterValues(std::string& name, std::vector<std::string>& values) {
   // The caller's name is lower-cased in place, and showParameter relies on that for its own
   // lookup afterwards. False means that there is no such parameter or that it has no value to
   // show.
   name = toLower(std::move(name));
   if (const PostgresParameter* row = findPostgresParameter(name)) return getTableParameterValues(*row, name, values);
   const SettingBase* setting = findSessionSetting(name);
   if (!setting) return false;
   values.assign(1, setting->anyToString(getSettingValue(*setting)));
   return true;
}

bool Session::getTableParameterValues(const PostgresParameter& row, const std::string& name,
   std::vector<std::string>& values) {
   // Returns true so that a case can fill in its single value and report success in one statement.
   auto one = [&values](std::string text) {
      values.assign(1, std::move(text));
      return true;
   };
   switch (row.kind) {
      case Kind::Fixed:
      case Kind::ClientEncoding: values = row.defaultValues; return true;
      case Kind::Stored: {
         if (!ignoredSettings) ignoredSettings = std::make_unique<std::unordered_map<std::string, std::string>>();
         auto [entry, added] = ignoredSettings->try_emplace(name, row.defaultValues.front());
         return one(entry->second);
      }
      case Kind::ByteaOutput: return one(hexByteaOutput ? "hex" : "escape");
      case Kind::ExternalClientContext: return one(clientContext.jsonContext);
      // Two values, which showParameter joins to a text such as "ISO, MDY"; SET accepts that text
      // again because it splits each value at commas.
      case Kind::DateStyle: values = {"ISO", dateOrderName(dateStyle)}; return true;
      case Kind::DateStyleLenient: return one(onOff(dateStyleLenient));
      case Kind::QuoteAllIdentifiers: return one(onOff(quoteAllIdentifiers));
      case Kind::DefaultTransactionReadOnly: return one(onOff(defaultTransactionReadOnly));
      case Kind::TransactionIsolation: return one(transactionIsolationName);
      case Kind::StatementTimeout: {
         int64_t milliseconds = statementTimeout.count();
         // Whole seconds are written in s and anything else in ms: 2000 gives "2s", 60000 gives
         // "60s" and 1500 gives "1500ms". Zero has no unit. parseTimeout reads each of these forms
         // back to the same duration.
         return one(milliseconds == 0 ? "0" : milliseconds % 1000 ? std::to_string(milliseconds) + "ms" : std::to_string(milliseconds / 1000) + "s");
      }
      case Kind::TransactionReadOnly: {
         const TransactionBase* transaction = TransactionBase::getCurrentTransaction();
         // Outside a transaction the session's default is shown, since there is no transaction
         // whose flag could be read.
         return one(onOff(transaction ? transaction->readOnly : defaultTransactionReadOnly));
      }
      case Kind::CanonicalEquivalence: return one(onOff(canonicalEquivalence));
      case Kind::QuelvarApi: return one(onOff(quelvarAPI));
      case Kind::ActiveProtocolVersion: return one("1");
      case Kind::ApplicationName: return one(getApplicationName());
      case Kind::ExtraFloatDigits: return one(std::to_string(extraFloatDigits));
      case Kind::IntervalStyle: return one(intervalStyleNames.at(intervalStyle));
      case Kind::MaxIdentifierLength: return one("1048576");
      // "none" means that no other role has been taken on, which is recognized by the current user
      // being the session user.
      case Kind::Role: return one(currentUser == sessionUser ? "none" : currentUser);
      case Kind::SchemaSearchPath: values = schemaSearchPath; return true;
      case Kind::SearchPath: values = searchPath; return true;
      case Kind::SessionAuthorization: return one(sessionUser);
      case Kind::TimeZone:
         // The zone is the current transaction's; a session without a zone of its own runs in
         // the server's local zone.
         TransactionBase::requireCurrentTransaction();
         return one(timeZone ? timeZone->getName() : "localtime");
      case Kind::TwoDigitYearThreshold: return one(std::to_string(twoDigitYearThreshold));
      case Kind::ResultFormatCode: return one(FormatCode::toString(static_cast<FormatCode::Tag>(defaultResultFormatCode)));
      case Kind::LogScopeStart: return false;
      case Kind::UseSpoolingOperators: return one(useSpoolingOperators ? "1" : "0");
      case Kind::TemporaryNamespaceName: return one(temporaryNamespaceName);
      case Kind::LcAll:
      case Kind::LcTime: return one(lcTime->getName());
      case Kind::PasswordEncryption: return one(passwordEncryptionName(passwordEncryption));
      case Kind::UserAgent: return one(userAgent);
      case Kind::ClientInfo: return one(clientInfo);
      case Kind::Workspace:
         // Without a workspace the parameter still counts as found but adds no value, so
         // showParameter gives an empty text.
         if (!workspace.empty()) one(workspace.key());
         return true;
      case Kind::ServiceConfig: return one(serviceConfig);
      // The identifier is filled in only when the engine setting allows it; otherwise the result
      // is false, as for an unknown name.
      case Kind::SessionIdentifier: return exposeSessionIdentifier.get() && one(sessionIdentifier);
   }
   return false;
}

bool Session::showParameter(std::string& name, std::string& text) {
   std::vector<std::string> values;
   if (!getParameterValues(name, values)) return false;
   // The row is looked up again because getParameterValues returns only the values. It is null for
   // an engine setting, whose value is then written without quotes.
   const PostgresParameter* row = findPostgresParameter(name);
   if (row && row->kind == Kind::ExternalClientContext) {
      text = values.front();
      return true;
   }
   text = joinValues(values, row && quotesIdentifiers(row->kind));
   return true;
}

// Lists rows of the table only, so engine settings do not appear here even when the session
// overrides them. Unless its row is hidden, the time zone makes the listing require a current
// transaction.
std::vector<ParameterListing> Session::showAllParameters() {
   std::vector<ParameterListing> listings;
   for (const PostgresParameter& row : postgresParameters) {
      if (row.flags & PostgresParameterFlags::Hidden) continue;
      std::string name = row.name;
      std::string text;
      // showParameter lower-cases the copy in name, so the listing takes row.name to keep the
      // spelling of the table. Rows without a value to show are left out.
      if (showParameter(name, text)) listings.push_back({row.name, row.description.localized(), std::move(text)});
   }
   return listings;
}

}
