// The installed directory of user-defined types.
#include "rts/runtime/oid/UserTypeCatalog.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <atomic>

namespace norda {

namespace {

// Holds the one process-wide pointer to the directory, which install sets and get hands out by
// reference. It is not owned here, so the directory must outlive its users.
std::atomic<const UserTypeCatalog::Directory*> installed{nullptr};

}

void UserTypeCatalog::install(const Directory* directory) noexcept { installed.store(directory, std::memory_order_release); }

const UserTypeCatalog::Directory& UserTypeCatalog::get() {
   // Pairs with the release store in install, so a thread that sees the pointer also sees the
   // directory as built before it.
   const Directory* directory = installed.load(std::memory_order_acquire);
   if (!directory)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("rts/runtime/UserTypeCatalog", "values of user-defined types need a catalog"));
   return *directory;
}

}
