// The forwarding operations of canonical storage paths and their log form.
#include "rts/database/StorageProvider.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/Log.hpp"

namespace norda {

// Passes each operation on a canonical path to the provider that made it, handing over the path
// object itself. A null lock is replaced by an empty handle, so providers always receive a
// reference. Apart from the identifier and the redo log path, the members need a provider, which a
// default-constructed path lacks.
std::shared_ptr<StorageResource> CanonicalStoragePath::open(AccessMode mode, bool skipValidation,
   const ClusterLockHandle* lock) const {
   return provider->open(mode, skipValidation, *this, lock ? *lock : ClusterLockHandle());
}

std::shared_ptr<StorageResource> CanonicalStoragePath::create(bool failIfExists, bool encrypted,
   uint16_t fileVersion, const ClusterLockHandle* lock) const {
   return provider->create(failIfExists, encrypted, fileVersion, *this, lock ? *lock : ClusterLockHandle());
}

void CanonicalStoragePath::relinquish(std::shared_ptr<StorageResource>& resource) const {
   provider->relinquish(resource);
}

void CanonicalStoragePath::checkAccess(AccessMode mode) const { provider->checkAccess(mode, *this); }

bool CanonicalStoragePath::isTransientOrRemote() const {
   return provider->getType() != StorageProviderType::SingleFile;
}

StorageIdentifier CanonicalStoragePath::getStorageIdentifier() const {
   // Works without a provider as well: the name is then empty, so a default path can still be
   // logged.
   return StorageIdentifier{path, provider ? provider->getName() : std::string()};
}

boost::filesystem::path CanonicalStoragePath::getRedoLogPath() const {
   // The suffix is appended to the whole name: /srv/x.db gives /srv/x.db.dblog.
   return osdep::toPath(path + ".dblog");
}

void writeCanonicalStoragePath(logging::Log& log, const CanonicalStoragePath& path) {
   writeStorageIdentifier(log, path.getStorageIdentifier());
}

}
