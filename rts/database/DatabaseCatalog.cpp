// What a database asks of its catalog, and how it gets one: the catalog library installs the maker.
#include "rts/database/DatabaseCatalog.hpp"

#include "infra/util/RuntimeException.hpp"

#include <atomic>

namespace norda {

namespace {
std::atomic<DatabaseCatalog::Maker> installedMaker{nullptr};
}

DatabaseCatalog::~DatabaseCatalog() = default;

void DatabaseCatalog::writeToDatabase(Database&) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/rts/database/DatabaseCatalog", "writing the catalog is not available yet"));
}

bool DatabaseCatalog::readFromDatabase(Database&) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/rts/database/DatabaseCatalog", "reading the catalog is not available yet"));
}

void DatabaseCatalog::installMaker(Maker maker) noexcept { installedMaker.store(maker); }

std::unique_ptr<DatabaseCatalog> DatabaseCatalog::make(Kind kind, const std::string& initialUserName) {
   Maker maker = installedMaker.load();
   if (!maker)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("norda/rts/database/DatabaseCatalog", "no catalog implementation is installed"));
   return maker(kind, initialUserName);
}

}
