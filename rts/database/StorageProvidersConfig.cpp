// The storage provider configuration: its JSON form both ways, its checks, the older directory settings and the default.
#include "rts/database/StorageProvidersConfig.hpp"

#include "infra/osdep/PathAccessList.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONMaskedString.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <algorithm>

namespace norda {

namespace {

// Turns storage provider configurations into JSON and back, checks names and references, and
// builds a configuration from the older settings. A document enters through
// ValueIO<StorageProvidersConfig>::input, which reads the providers first and then checks the
// default names against them. A provider or a credentials object is a variant: its "type" text
// picks the alternative through a name table, and the mapFields overload for that record maps the
// members. The mapFields functions serve both directions and branch on io.isReading(), so a member
// added there must suit reading and writing alike.
constexpr const char* modulePath = "cts/algebra/StorageProvider";

// The numbers are the enumerator values that enumField casts to and from, so they must follow the
// enum: "psync" reads as 1, which is Implementation::Psync.
constexpr EnumMapper::Entry implementationNames[] = {{"mmap", 0}, {"psync", 1}};
constexpr EnumMapper implementationMapper(implementationNames);
// The values 0 and 2 are not neighbours: a further name needs the value of its AccessMode
// enumerator, not its position in the table.
constexpr EnumMapper::Entry accessModeNames[] = {{"read-only", 0}, {"read-write", 2}};
constexpr EnumMapper accessModeMapper(accessModeNames);
constexpr EnumMapper::Entry addressingSchemeNames[] = {{"virtual-host", 0}, {"path-style", 1}};
constexpr EnumMapper addressingSchemeMapper(addressingSchemeNames);

// A name's position is the variant index of its alternative: inputAlternative emplaces by it and
// outputAlternative looks it up with index(). "transient-file" at 1 thus gives
// TransientFileStorageProviderConfig; reordering the table or the variant alone would pair names
// with the wrong records.
constexpr const char* providerTypeNames[] = {"single-file", "transient-file", "s3-single-file"};
constexpr const char* credentialsTypeNames[] = {"explicit", "imds"};

}

// The argument's value is unused; its type alone picks the overload.
const EnumMapper& enumMapperOf(SingleFileStorageProviderConfig::Implementation) { return implementationMapper; }
const EnumMapper& enumMapperOf(S3SingleFileStorageProviderConfig::AddressingScheme) { return addressingSchemeMapper; }

// An empty path counts as not given, and defaultStorageProvidersConfig then leaves the whitelist
// as it is.
Setting<std::string> databaseDirectory(SettingOptions::Public, "database_directory",
   "[Deprecated, use storage_providers instead] Path to the database directory. Databases will be restricted to this "
   "directory if setting is used. By default, the working directory is used for relative paths.",
   std::string());

// Matters to defaultStorageProvidersConfig only while database_dir_whitelist is not explicitly set
// and a directory is given.
Setting<bool> restrictDatabaseDirectory(SettingOptions::Public, "restrict_database_directory",
   "[Deprecated, use storage_providers instead] If set to true, only databases within the database_directory may be "
   "opened.",
   true);

// An explicit "*" differs from this default "*": the explicit one is kept, while the default gives
// way to a restricting database_directory.
Setting<std::vector<boost::filesystem::path>> databaseDirWhitelist(SettingOptions::Public, "database_dir_whitelist",
   "[Deprecated, use storage_providers instead] List of directories from which database files may be accessed. If "
   "restrict_database_directory is set to false, an empty white-list allows all paths to be accessed. Separate "
   "multiple directories with a ;",
   std::vector<boost::filesystem::path>{"*"});

Setting<std::vector<boost::filesystem::path>> databaseDirBlacklist(SettingOptions::Public, "database_dir_blacklist",
   "[Deprecated, use storage_providers instead] List of directories from which database files may NOT be accessed. "
   "Separate multiple directories with a ;",
   std::vector<boost::filesystem::path>{});

Setting<SingleFileStorageProviderConfig::Implementation> singleFileStorageImplementation(SettingOptions::Public,
   "single_file_storage_implementation",
   "The storage resource implementation used for the SingleFileStorageProvider. Values can be \"mmap\" or \"psync\".",
   SingleFileStorageProviderConfig::Implementation::Mmap,
   std::make_unique<EnumMapperSettingInterpreter<SingleFileStorageProviderConfig::Implementation>>());

const std::string& providerName(const StorageProviderConfig& config) {
   // The spelled-out return type is needed: without it the lambda would return a copy of the name,
   // and the function a reference to a temporary.
   return std::visit([](const auto& record) -> const std::string& { return record.name; }, config);
}

void validateStorageProviderName(std::string_view name) {
   // all_of accepts an empty range, so the empty name needs its own check.
   if (name.empty()) throw JSONException(LocalizedString(modulePath, "Name of storage provider must not be empty"));
   auto allowed = [](char c) {
      // Plain ASCII ranges, so the locale has no say: "s3_backup-1" passes, while "my.files" fails
      // at the dot.
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
   };
   if (!std::all_of(name.begin(), name.end(), allowed))
      throw JSONException(LocalizedString(modulePath,
         "Name '{0}' invalid for storage provider. May only contain characters 'a-zA-Z0-9-_'.", name));
}

StorageProvidersConfig defaultStorageProvidersConfig() {
   std::vector<boost::filesystem::path> whitelist = databaseDirWhitelist.get();
   boost::filesystem::path directory = osdep::toPath(databaseDirectory.get());
   // The directory becomes the whole whitelist only when the user gave no list of their own. With
   // database_directory "/data" and the other settings at their defaults the list is {"/data"};
   // with the restriction off it stays {"*"}.
   if (!databaseDirWhitelist.isExplicitlySet() && restrictDatabaseDirectory.get() && !directory.empty())
      whitelist = {directory};
   SingleFileStorageProviderConfig file;
   file.name = "file";
   file.whitelist = std::move(whitelist);
   file.blacklist = databaseDirBlacklist.get();
   file.defaultDirectory = std::move(directory);
   file.implementation = singleFileStorageImplementation.get();
   TransientFileStorageProviderConfig transient;
   transient.name = "transient";
   StorageProvidersConfig config;
   // The name can serve as key although the record is moved in the same call: emplace takes
   // references, and the pair builds its key before its value.
   config.providers.emplace(file.name, std::move(file));
   config.providers.emplace(transient.name, std::move(transient));
   config.defaultProvider = "file";
   config.defaultTransient = "transient";
   return config;
}

namespace json {

namespace {

// The member as a JSON node when present, noted as read.
JSONNode* findMember(IO& io, const char* key) {
   io.noteKey(key);
   return io.current().tryFindChild(key);
}

// An enumeration member through its own name table; written always.
template <typename E>
void enumField(IO& io, const char* key, E& value, const EnumMapper& mapper) {
   if (!io.isReading()) {
      io.getWriter().objectEntry(key);
      io.writeEnum(mapper, static_cast<int32_t>(value));
      return;
   }
   // An absent member leaves the value untouched, so the default of a freshly emplaced record
   // stands.
   JSONNode* child = findMember(io, key);
   if (!child) return;
   // readEnum reads at the cursor, so the cursor, held by reference, moves to the member and is
   // put back for the fields that follow.
   JSONNode*& cursor = io.cursorVariable();
   JSONNode* object = cursor;
   cursor = child;
   value = static_cast<E>(io.readEnum(mapper));
   cursor = object;
}

// An integer member; the JSON number is taken as the node reads it.
template <typename Integer>
void integerField(IO& io, const char* key, Integer& value) {
   if (!io.isReading()) {
      io.getWriter().objectEntry(key);
      io.getWriter().uintValue(value);
      return;
   }
   int64_t number = 0;
   // The value changes only when the member is present; otherwise the record's own default stays,
   // such as 443 for s3-port.
   if (io.field(key, number, Optional)) value = static_cast<Integer>(number);
}

// A path member that is absent when unset; written only when set.
void optionalPathField(IO& io, const char* key, std::optional<boost::filesystem::path>& value) {
   if (!io.isReading()) {
      // An unset path leaves no key behind, and reading the result back gives an unset path again.
      if (value) io.field(key, *value);
      return;
   }
   boost::filesystem::path path;
   if (io.field(key, path, Optional)) value = std::move(path);
}

// A text member of which an empty string counts as absent; nothing when absent.
std::optional<std::string> readNonEmptyText(IO& io, const char* key) {
   std::string text;
   if (!io.field(key, text, Optional) || text.empty()) return std::nullopt;
   return text;
}

void nameField(IO& io, std::string& name) {
   io.field("name", name);
   // Checked right after it is read, so that later error messages can quote a name known to be
   // well-formed. Writing does not check.
   if (io.isReading()) validateStorageProviderName(name);
}

void mapFields(IO& io, SingleFileStorageProviderConfig& record) {
   nameField(io, record.name);
   enumField(io, "implementation", record.implementation, implementationMapper);
   // Emptied first, so that nothing the record held before survives into the list being read.
   if (io.isReading()) record.blacklist.clear();
   io.field("blacklist", record.blacklist, Optional);
   if (io.isReading()) {
      record.whitelist.clear();
      // An absent whitelist and an empty one differ: the absent one becomes "*" and allows
      // everything, while an explicit empty list is refused, since it would match no file.
      if (!io.field("whitelist", record.whitelist, Optional)) {
         record.whitelist = {"*"};
      } else if (record.whitelist.empty()) {
         throw JSONException(LocalizedString(modulePath,
            "Error in whitelist of storage provider '{0}': The whitelist is empty which means it can't be used to open "
            "any files; use '*' to whitelist everything.",
            record.name));
      }
   } else {
      io.field("whitelist", record.whitelist);
   }
   io.field("default-directory", record.defaultDirectory);
   enumField(io, "allowed-access-mode", record.allowedAccessMode, accessModeMapper);
}

void mapFields(IO& io, TransientFileStorageProviderConfig& record) {
   nameField(io, record.name);
   if (io.isReading()) record.entryLimit = 0;
   integerField(io, "entry-limit", record.entryLimit);
   if (!io.isReading()) {
      io.field("size-limit", record.sizeLimit.toString());
      // The unit is part of the text because the reading side interprets it as a duration setting:
      // 90 seconds are written as "90000ms".
      io.field("entry-lifetime", std::to_string(record.entryLifetime.count()) + "ms");
      optionalPathField(io, "temp-directory", record.tempDirectory);
      return;
   }
   // An absent or empty text skips the parsing and leaves the limit the record already has, as for
   // entry-lifetime below.
   if (auto text = readNonEmptyText(io, "size-limit")) {
      auto limit = MemoryLimit::fromString(text->c_str(), true);
      if (!limit.isSuccess())
         throw JSONException(LocalizedString(modulePath, "Could not interpret provided size-limit configuration(\"{0}\"): {1}",
            *text, *limit.message));
      record.sizeLimit = limit.value;
   }
   if (auto text = readNonEmptyText(io, "entry-lifetime")) {
      auto lifetime = SettingInterpreter<std::chrono::milliseconds>().interpret(text->c_str());
      if (!lifetime.isSuccess())
         throw JSONException(LocalizedString(modulePath,
            "Could not interpret provided entry-lifetime configuration(\"{0}\"): {1}", *text, *lifetime.message));
      record.entryLifetime = lifetime.value;
   }
   optionalPathField(io, "temp-directory", record.tempDirectory);
}

void mapFields(IO& io, S3SingleFileStorageProviderConfig& record) {
   nameField(io, record.name);
   io.field("s3-bucket", record.s3Bucket);
   io.field("s3-region", record.s3Region);
   if (io.isReading()) record.s3Prefix.clear();
   // An empty prefix is left out when writing, and clearing it before reading makes the missing
   // member come back as empty.
   if (io.isReading() || !record.s3Prefix.empty()) io.field("s3-prefix", record.s3Prefix, Optional);
   io.field("s3-host", record.s3Host, Optional);
   optionalPathField(io, "certificate-folder", record.certificateFolder);
   integerField(io, "s3-port", record.s3Port);
   enumField(io, "s3-addressing-scheme", record.s3AddressingScheme, addressingSchemeMapper);
   // This member is a tagged object of its own, mapped by ValueIO<S3CredentialsConfig>.
   io.field("s3-credentials", record.s3Credentials);
}

void mapFields(IO& io, ExplicitCredentialsConfig& record) {
   io.field("access-key", record.accessKey);
   maskedStringField(io, "secret-access-key", record.secretAccessKey);
   // Leaving out an empty token keeps the output from showing a masked value where there is no
   // token.
   if (io.isReading() || !record.sessionToken.empty()) maskedStringField(io, "session-token", record.sessionToken, Optional);
}

void mapFields(IO& io, InstanceMetadataCredentialsConfig& record) {
   io.field("host", record.host, Optional);
   integerField(io, "port", record.port);
}

// Reads the discriminator "type" of the object at the cursor; a missing one is the node's own
// "entry type missing".
const std::string& readType(IO& io) {
   // Noted by hand, since findChild goes straight to the node and not through io.field.
   io.noteKey("type");
   return io.current().findChild("type").readString();
}

// Reads the alternative that the type names into value, or refuses the type.
template <typename Variant, size_t N>
void inputAlternative(IO& io, Variant& value, const char* const (&typeNames)[N]) {
   const std::string& type = readType(io);
   bool found = false;
   // The fold tries the names in table order, and found stops it at the first match. emplace
   // resets the alternative to its defaults before mapFields fills it. For "imds", index 0 does
   // not match and index 1 creates InstanceMetadataCredentialsConfig. The mapFields overloads must
   // be declared above this template, because argument-dependent lookup does not reach into the
   // unnamed namespace.
   [&]<size_t... I>(std::index_sequence<I...>) {
      ((!found && type == typeNames[I] ? (found = true, value.template emplace<I>(), mapFields(io, std::get<I>(value)))
                                       : void()),
         ...);
   }(std::make_index_sequence<N>());
   // With no match nothing was emplaced, so the value is still what the caller passed in.
   if (!found) throwInvalidDiscriminator(type);
}

template <typename Variant, size_t N>
void outputAlternative(IO& io, const Variant& value, const char* const (&typeNames)[N]) {
   JSONDocWriter& writer = io.getWriter();
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("type");
   writer.stringValue(typeNames[value.index()]);
   // mapFields takes a mutable record because it also reads; its own assignments to the record sit
   // behind isReading(), so the const_cast does not lead to a change here.
   std::visit([&](const auto& record) { mapFields(io, const_cast<std::remove_cvref_t<decltype(record)>&>(record)); }, value);
   writer.endObject(state);
}

// Needs the providers to be filled already, so both default names are read after them.
void checkProviderNamed(const StorageProvidersConfig& config, const std::string& name) {
   if (!config.providers.count(name))
      throw JSONException(LocalizedString(modulePath, "provider '{0}' not found in provider configuration", name));
}

}

void ValueIO<StorageProviderConfig>::input(IO& io, StorageProviderConfig& value) {
   io.expectObject();
   io.enterObject();
   inputAlternative(io, value, providerTypeNames);
   io.leaveObject();
}

void ValueIO<StorageProviderConfig>::output(IO& io, const StorageProviderConfig& value) {
   outputAlternative(io, value, providerTypeNames);
}

void ValueIO<S3CredentialsConfig>::input(IO& io, S3CredentialsConfig& value) {
   io.expectObject();
   io.enterObject();
   inputAlternative(io, value, credentialsTypeNames);
   io.leaveObject();
}

void ValueIO<S3CredentialsConfig>::output(IO& io, const S3CredentialsConfig& value) {
   outputAlternative(io, value, credentialsTypeNames);
}

void ValueIO<StorageProvidersConfig>::input(IO& io, StorageProvidersConfig& value) {
   io.expectObject();
   io.enterObject();
   // Filled apart and moved into value at the very end, so an exception from a check leaves the
   // caller's configuration as it was.
   StorageProvidersConfig config;
   JSONNode* providers = findMember(io, "providers");
   if (!providers) io.throwMissingKey("providers");
   {
      JSONNode*& cursor = io.cursorVariable();
      JSONNode* object = cursor;
      cursor = providers;
      // The JSON holds an array, the configuration a map: the key comes from the record's own
      // name, so the two cannot disagree.
      inputKeyedRecords(io, config.providers, [](const StorageProviderConfig& record) { return providerName(record); });
      cursor = object;
   }
   io.field("default", config.defaultProvider, Optional);
   // An empty default means that there is none and needs no provider behind it.
   if (!config.defaultProvider.empty()) checkProviderNamed(config, config.defaultProvider);
   io.field("default-transient", config.defaultTransient);
   // Unlike the default, the transient provider is checked in any case, so an empty name is
   // refused: no provider that was read can have one.
   checkProviderNamed(config, config.defaultTransient);
   io.leaveObject();
   value = std::move(config);
}

void ValueIO<StorageProvidersConfig>::output(IO& io, const StorageProvidersConfig& value) {
   JSONDocWriter& writer = io.getWriter();
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   // By name, so that the shown value does not depend on the hash map's order.
   std::vector<const StorageProviderConfig*> providers;
   // Pointers into the map suffice, as the map is constant and outlives the sorting and writing.
   for (const auto& entry : value.providers) providers.push_back(&entry.second);
   std::sort(providers.begin(), providers.end(),
      [](const StorageProviderConfig* a, const StorageProviderConfig* b) { return providerName(*a) < providerName(*b); });
   writer.objectEntry("providers");
   JSONWriter::State array = writer.beginArray(JSONWriter::Style::SingleLine);
   for (const StorageProviderConfig* provider : providers) ValueIO<StorageProviderConfig>::output(io, *provider);
   writer.endArray(array);
   if (!value.defaultProvider.empty()) io.field("default", value.defaultProvider);
   io.field("default-transient", value.defaultTransient);
   writer.endObject(state);
}

}

}
