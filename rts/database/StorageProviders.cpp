// Building the storage provider registry from its configuration, the storage_providers setting, and resolving targets and identifiers to canonical paths.
#include "rts/database/StorageProviders.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/StructuredSetting.hpp"
#include "rts/database/S3SingleFileStorageProvider.hpp"
#include "rts/database/SingleFileStorageProvider.hpp"
#include "rts/database/TransientFileStorageProvider.hpp"
#include "rts/database/storage/StorageResource.hpp"

#include <type_traits>
#include <variant>

namespace norda {

namespace {

// An empty text is the default configuration, not an empty one.
class StorageProvidersSetting final : public StructuredSetting<StorageProvidersConfig> {
   public:
   using StructuredSetting::StructuredSetting;

   SettingInterpretationResult<StorageProvidersConfig> interpret(SettingValue&& value) const override {
      // Checked before the base class interprets the value, so empty text never reaches it.
      if (value.toString().empty()) return getDefaultValue();
      return StructuredSetting::interpret(std::move(value));
   }
};

// The default is handed over as a function, not as a finished configuration.
StorageProvidersSetting storageProvidersSettingObject(SettingOptions::Public, "storage_providers",
   "Configures the storage providers that are currently being used by Norda. May only be set during startup",
   std::function<StorageProvidersConfig()>(defaultStorageProvidersConfig));

}

// Other files reach the setting through this reference to its base type, so the derived class can
// stay local to this file.
StructuredSetting<StorageProvidersConfig>& storageProvidersSetting = storageProvidersSettingObject;

namespace {

// The message catalogue keys the registry's messages under this module.
constexpr const char* modulePath = "cts/algebra/StorageProvider";

// The configuration's type alone decides which provider is built. The last branch takes every
// remaining alternative, so a type newly added to the variant needs its own branch before it, or
// it will be treated as an S3 entry.
std::unique_ptr<StorageProvider> makeProvider(const StorageProviderConfig& config,
   TempDiskSpaceManager& tempDiskSpaceManager, Multiplexer& multiplexer) {
   return std::visit(
      [&](const auto& entry) -> std::unique_ptr<StorageProvider> {
         using Entry = std::decay_t<decltype(entry)>;
         if constexpr (std::is_same_v<Entry, SingleFileStorageProviderConfig>)
            return std::make_unique<SingleFileStorageProvider>(entry, tempDiskSpaceManager);
         else if constexpr (std::is_same_v<Entry, TransientFileStorageProviderConfig>)
            return std::make_unique<TransientFileStorageProvider>(entry, tempDiskSpaceManager, multiplexer);
         else
            return std::make_unique<S3SingleFileStorageProvider>(entry, multiplexer);
      },
      config);
}

// The provider name may be empty here: a missing default transient provider is reported through
// the same message, with only the path filled in.
[[noreturn]] void throwUndefined(const StorageIdentifier& identifier) {
   throw RuntimeException(makeSqlstate("58S01"),
      LocalizedString(modulePath, "The storage provider '{0}' in the storage identifier '{1}' is undefined.",
         identifier.providerName, identifier.path));
}

}

StorageProviders::StorageProviders(const StorageProvidersConfig& config, TempDiskSpaceManager& tempDiskSpaceManager,
   Multiplexer& multiplexer) {
   for (const auto& [key, entry] : config.providers)
      providers[key] = makeProvider(entry, tempDiskSpaceManager, multiplexer);
   // Used only after the loop has filled the map. The pointers refer to the providers owned by the
   // map's unique_ptrs, not to map slots, so rehashing or moving the map does not invalidate them.
   // An unknown name gives null.
   auto lookUp = [&](const std::string& name) -> const StorageProvider* {
      auto found = providers.find(name);
      return found == providers.end() ? nullptr : found->second.get();
   };
   // A default name that is set but not configured also ends as null, so the failure appears only
   // when a default target is resolved, not during construction.
   if (!config.defaultProvider.empty()) defaultProvider = lookUp(config.defaultProvider);
   defaultTransientProvider = lookUp(config.defaultTransient);
}

StorageProviders::~StorageProviders() = default;

StorageProviders StorageProviders::fromSettings(TempDiskSpaceManager& tempDiskSpaceManager, Multiplexer& multiplexer) {
   try {
      // Reading the setting and building the providers share one try. Only JSON errors are
      // translated; a RuntimeException from a provider's constructor passes through unchanged.
      return StorageProviders(storageProvidersSetting.get(), tempDiskSpaceManager, multiplexer);
   } catch (const JSONException& e) {
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "unable to load the storage provider configuration: {0}", e.message));
   }
}

CanonicalStoragePath StorageProviders::getCanonicalPath(const StorageTarget& target) const {
   switch (target.kind) {
      case StorageTarget::Kind::Default:
         if (!defaultProvider)
            throw RuntimeException(makeSqlstate("58S01"),
               LocalizedString(modulePath, "There is no default storage provider defined"));
         // For the two default kinds only the path of the identifier counts; a provider name in it
         // is ignored.
         return defaultProvider->canonicalizePath(target.identifier.path);
      case StorageTarget::Kind::DefaultTransient:
         return getTransientCanonicalPath(target.identifier.path);
      // Both kinds are looked up by the provider name in their identifier, through the overload
      // below.
      case StorageTarget::Kind::Explicit:
      case StorageTarget::Kind::Unresolved:
         break;
   }
   return getCanonicalPath(target.identifier);
}

CanonicalStoragePath StorageProviders::getCanonicalPath(const StorageIdentifier& identifier) const {
   auto found = providers.find(identifier.providerName);
   // An identifier with neither name nor path is refused even if a provider were configured under
   // the empty name. With a path, an empty name is looked up like any other.
   if (found == providers.end() || (identifier.providerName.empty() && identifier.path.empty()))
      throwUndefined(identifier);
   return found->second->canonicalizePath(identifier.path);
}

CanonicalStoragePath StorageProviders::getTransientCanonicalPath(const std::string& path) const {
   if (!defaultTransientProvider) throwUndefined(StorageIdentifier{path, {}});
   return defaultTransientProvider->canonicalizePath(path);
}

std::shared_ptr<StorageResource> StorageProviders::createTemporaryResource(const std::string& name, uint16_t version) {
   // An existing file of that name is no error, the resource is unencrypted, and no cluster lock
   // is passed, so the provider gets an empty handle.
   return getTransientCanonicalPath(name).create(false, false, version);
}

}
