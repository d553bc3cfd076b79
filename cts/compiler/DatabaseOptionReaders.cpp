// The option lists of the database statements: names checked once each, values looked up in
// exact, case-sensitive tables, gated options refused while their feature is off.
#include "cts/compiler/DatabaseOptionReaders.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace norda {

namespace {

// Turns the option list of a database statement into a filled options record. The three readers at
// the end share one walk, forEachItem, which makes an Item of each list entry, refuses repeats and
// passes the item to the reader's lambda; the lambda matches the name, converts the value and
// stores it in the record being built. Every refusal is an exception, so a caller gets a finished
// record or none. The format options are gated inside the lambda, except for zstd, which is
// checked once the walk is over.
constexpr const char* modulePath = "cts/compiler/Compiler";

// One table row: the spelling the statement uses and the value it selects. It stays an aggregate
// so that the tables below can be constexpr.
template <class T>
struct Named {
   std::string_view text;
   T value;
};

constexpr Named<Compressor::Compression> compressions[] = {{"uncompressed", Compressor::Compression::Uncompressed},
   {"lz4", Compressor::Compression::Lz4}, {"zstd", Compressor::Compression::Zstd}};
constexpr Named<EncryptionMethod> encryptionMethods[] = {{"none", EncryptionMethod::None},
   {"aes_256_gcm", EncryptionMethod::Aes256Gcm}};
constexpr Named<KeyDerivation::Method> keyDerivations[] = {{"raw", KeyDerivation::Method::Raw},
   {"pbkdf2", KeyDerivation::Method::Pbkdf2}};
constexpr Named<int32_t> persistences[] = {{"transient", DatabaseOptions::Transient},
   {"persisted", DatabaseOptions::Persisted}};

// Linear search; n is deduced from the array, so a table can grow without a count to maintain.
// Text without a row gives nullopt, which the callers turn into an error: "lz4" finds
// Compression::Lz4, "LZ4" finds nothing, and neither does the empty text of an option without a
// value.
template <class T, size_t n>
std::optional<T> lookUp(const Named<T> (&table)[n], std::string_view text) {
   for (const Named<T>& entry : table)
      if (entry.text == text) return entry.value;
   return std::nullopt;
}

// Being noreturn lets callers go on after a failed check as if it had passed, for example
// dereference an optional on the next line.
[[noreturn]] void refuse(Sqlstate state, LocalizedString message) {
   throw RuntimeException(state, std::move(message));
}

// The PostgreSQL clauses of CREATE DATABASE, by option variant.
const char* clauseName(uint32_t variant) {
   switch (variant) {
      case astql::CreateDatabaseOption::ConnectionLimit: return "CONNECTION LIMIT";
      case astql::CreateDatabaseOption::Encoding: return "ENCODING";
      case astql::CreateDatabaseOption::Location: return "LOCATION";
      case astql::CreateDatabaseOption::Owner: return "OWNER";
      case astql::CreateDatabaseOption::Tablespace: return "TABLESPACE";
      case astql::CreateDatabaseOption::Template: return "TEMPLATE";
      // Null means the option is no fixed clause but carries its own name, which readItem then
      // fetches from the child node.
      default: return nullptr;
   }
}

// One item of an option list: its name node is an identifier (ATTACH) or a CreateDatabaseOption.
struct Item {
   // The key for both the duplicate check and the readers' comparisons; a clause uses its fixed
   // text, such as "OWNER".
   std::string name;
   // Null for a PostgreSQL clause.
   const char* clause = nullptr;
   // Points into the parse tree, which has to outlive the item; null when the option has no value.
   const sqlparser::Node* value = nullptr;
};

Item readItem(const sqlparser::Node* node) {
   if (!node || !node->is(astql::GenericOption::kind)) ASTHelper::throwInvalidAST();
   Item item;
   const sqlparser::Node* name = node->child(astql::GenericOption::name);
   item.value = node->child(astql::GenericOption::value);
   // A CreateDatabaseOption is either a PostgreSQL clause, named by its variant alone, or a
   // wrapper around a free name. In the second case the lookup steps one level down, so that
   // getText below sees the identifier in both syntaxes.
   if (name && name->is(astql::CreateDatabaseOption::kind)) {
      item.clause = clauseName(name->variant());
      if (item.clause) {
         item.name = item.clause;
         return item;
      }
      name = name->child(astql::CreateDatabaseOption::name);
   }
   item.name = ASTHelper::getText(name);
   return item;
}

// A value's text, wiped before it is freed: it may be a key.
struct ValueText {
   explicit ValueText(const sqlparser::Node* value) {
      if (!value) return;
      // A token is read through getText; a larger expression has no single text, so its source
      // range is taken as written.
      text = value->isToken() ? ASTHelper::getText(value) : std::string(value->begin, value->end);
   }
   ~ValueText() { std::fill(text.begin(), text.end(), '\0'); }
   // Copying is off, so that a possible key is not duplicated by accident.
   ValueText(const ValueText&) = delete;
   ValueText& operator=(const ValueText&) = delete;

   std::string text;
};

// Walks the list, refusing a name seen before (42P12).
template <class Handle>
void forEachItem(const sqlparser::Node* list, bool clausesFirst, Handle&& handle) {
   std::set<std::string, std::less<>> seen;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) {
      Item item = readItem(ASTHelper::listValue(iterator));
      // This comes before the duplicate check, so a repeated OWNER is reported as unsupported
      // (0A000) and not as a duplicate. Without clausesFirst, clauses go on to the handler like
      // other names.
      if (clausesFirst && item.clause)
         refuse(makeSqlstate("0A000"), LocalizedString(modulePath, "unsupported database option \"{0}\"", item.name));
      // The name is recorded before the handler runs, and an item is handled before the next one
      // is read. An unknown name therefore fails at its first occurrence, and 42P12 is reached
      // only for names the handler accepts.
      if (!seen.insert(item.name).second)
         refuse(makeSqlstate("42P12"), LocalizedString(modulePath, "duplicate option \"{0}\"", item.name));
      handle(item);
   }
}

// Both options write the same field, options.version, so accepting both would let the later one
// silently win. The branches of either option call this, since they can come in any order.
void refuseBothVersions() {
   refuse(makeSqlstate("42P12"), LocalizedString(modulePath, "options 'version' and 'experimental' cannot be specified both"));
}

// Called before the value is looked up, so a restricted session gets this refusal even for an
// unknown method name.
void checkEncryptionAllowed(bool restricted) {
   if (restricted) throw RuntimeException::getEncryptionNotInKestrelException();
}

}

// The four gates have external linkage, unlike the helpers above, because the header declares them
// extern.
ExperimentalFeature specifyCompressionFeature("specify_compression",
   "Allows to specify a compression algorithm on database creation.",
   LocalizedString(modulePath, "Support for explicit selection of a comression algorithm is disabled."),
   "The compression algorithms are not tuned yet.", 0);
ExperimentalFeature zstdCompressionFeature("zstd_compression", "Allows to use Zstd as compression type.",
   LocalizedString(modulePath, "Support for compression with Zstd is disabled."),
   "Zstd compression has insufficient test coverage.", 0);
ExperimentalFeature createDatabaseVersionFeature("create_database_version",
   "Allows to specify a version with which to create a database.",
   LocalizedString(modulePath, "Support for file versioning is disabled."), "File versions are still in flux.", 0);
ExperimentalFeature createDatabaseExperimentalVersionFeature("create_database_experimental_version",
   "Allows to use experimental database features.",
   LocalizedString(modulePath, "Support for experimental database features is disabled."),
   "The experimental file version may change incompatibly.", 0);

DatabaseOptions readDatabaseOptions(const sqlparser::Node* list, DatabaseId database, bool restricted) {
   DatabaseOptions options(std::move(database));
   // forEachItem catches only equal names; these flags catch two different options that set the
   // version.
   bool versionGiven = false;
   bool experimentalGiven = false;
   forEachItem(list, true, [&](const Item& item) {
      // Built anew for each item and destroyed when the lambda returns, so a key's text does not
      // last into the next item.
      ValueText valueText(item.value);
      const std::string& value = valueText.text;
      if (item.name == "version") {
         // The gate precedes the parsing, so a disabled feature is reported before a bad value.
         createDatabaseVersionFeature.ensureEnabled({});
         if (versionGiven || experimentalGiven) refuseBothVersions();
         SettingInterpretationResult<unsigned short> version = DatabaseVersionSettingInterpreter().interpret(value.c_str());
         if (!version.isSuccess()) throw RuntimeException(makeSqlstate("42P12"), std::move(*version.message));
         options.version = version.value;
         versionGiven = true;
      } else if (item.name == "compression") {
         specifyCompressionFeature.ensureEnabled({});
         std::optional<Compressor::Compression> compression = lookUp(compressions, value);
         if (!compression) refuse(makeSqlstate("42P12"), LocalizedString(modulePath, "unknown compression method '{0}'", value));
         options.compression = *compression;
      } else if (item.name == "persistence") {
         std::optional<int32_t> persistence = lookUp(persistences, value);
         if (!persistence) refuse(makeSqlstate("42P12"), LocalizedString(modulePath, "unknown persistence mode '{0}'", value));
         // Asks options.database, because the parameter was moved from when the record was
         // constructed.
         if (*persistence == DatabaseOptions::Transient && !options.database.isLocal())
            refuse(makeSqlstate("0A000"),
               LocalizedString(modulePath, "The `transient` persistence type is only supported for LOCAL databases."));
         options.persistence = *persistence;
      } else if (item.name == "experimental") {
         createDatabaseExperimentalVersionFeature.ensureEnabled({});
         // Only a true value sets the version and counts as given. "version" together with a false
         // "experimental" is accepted, with a true one it is refused; the feature must be enabled
         // in both cases.
         if (ASTHelper::getBooleanOption(item.value)) {
            if (versionGiven) refuseBothVersions();
            options.version = DatabaseOptions::experimentalVersion;
            experimentalGiven = true;
         }
      } else if (item.name == "encryption_key") {
         checkEncryptionAllowed(restricted);
         options.encryption.key = SecureCharVector(value);
      } else if (item.name == "key_derivation") {
         checkEncryptionAllowed(restricted);
         std::optional<KeyDerivation::Method> method = lookUp(keyDerivations, value);
         if (!method) refuse(makeSqlstate("42P12"), LocalizedString(modulePath, "unknown key derivation '{0}'", value));
         options.encryption.keyDerivation = *method;
      } else if (item.name == "encryption_method") {
         checkEncryptionAllowed(restricted);
         std::optional<EncryptionMethod> method = lookUp(encryptionMethods, value);
         if (!method) refuse(makeSqlstate("42P12"), LocalizedString(modulePath, "unknown encryption method '{0}'", value));
         options.encryption.method = *method;
      } else {
         refuse(makeSqlstate("0A000"), LocalizedString(modulePath, "unsupported database option \"{0}\"", item.name));
      }
   });
   // Checked on the finished record, so it applies however the compression was set. Naming 'zstd'
   // thus needs two features, specify_compression and zstd_compression, while 'lz4' needs just the
   // first.
   if (options.compression == Compressor::Compression::Zstd) zstdCompressionFeature.ensureEnabled({});
   return options;
}

DatabaseSourceOptions readDatabaseSourceOptions(const sqlparser::Node* list, DatabaseId database) {
   DatabaseSourceOptions options(std::move(database));
   // Clauses are not singled out here: OWNER reaches the lambda under its clause name and gets
   // 42601 like other unsupported names.
   forEachItem(list, false, [&](const Item& item) {
      if (item.name != "encryption_key")
         refuse(makeSqlstate("42601"), LocalizedString(modulePath, "unsupported database source option \"{0}\"", item.name));
      // The temporary ValueText lives to the end of the full expression, so its text is still
      // intact while the key is built from it.
      options.key = SecureCharVector(ValueText(item.value).text);
   });
   return options;
}

DatabaseAttachOptions readDatabaseAttachOptions(const sqlparser::Node* list) {
   DatabaseAttachOptions options;
   forEachItem(list, false, [&](const Item& item) {
      // The name is checked before the value, so an unknown option is refused even when it is set
      // to DEFAULT.
      if (item.name != "access_mode" && item.name != "encryption_key")
         refuse(makeSqlstate("42601"), LocalizedString(modulePath, "unsupported database attach option \"{0}\"", item.name));
      // An option set to DEFAULT keeps its default.
      if (!item.value) return;
      ValueText value(item.value);
      if (item.name == "access_mode")
         options.accessMode = parseAccessMode(value.text);
      else
         options.key = SecureCharVector(value.text);
   });
   return options;
}

}
