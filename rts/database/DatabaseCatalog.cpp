// What a database asks of its catalog, and how it gets one: the catalog library installs the maker.
#include "rts/database/DatabaseCatalog.hpp"

#include "infra/util/RuntimeException.hpp"

#include <atomic>

namespace norda {

namespace {
std::atomic<DatabaseCatalog::Maker> installedMaker{nullptr};
}

DatabaseCatalog::~DatabaseCatalog() = default;

void DatabaseCatalog::saveDocument(ObjectStore&) {}

bool DatabaseCatalog::loadDocument(ObjectStore&) { return true; }

void DatabaseCatalog::installMaker(Maker maker) noexcept { installedMaker.store(maker); }

std::unique_ptr<DatabaseCatalog> DatabaseCatalog::make(Kind kind, const std::string& initialUserName) {
   Maker maker = installedMaker.load();
   if (!maker)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("norda/rts/database/DatabaseCatalog", "no catalog implementation is installed"));
   return maker(kind, initialUserName);
}

}
