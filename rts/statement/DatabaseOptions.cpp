// The defaults of the database statements' option records, read from the settings when a statement is compiled.
#include "rts/statement/DatabaseOptions.hpp"

#include "infra/util/Setting.hpp"

namespace norda {

namespace {

SecureCharVector defaultKey() { return SecureCharVector(getDefaultEncryptionKey().view()); }

}

DatabaseOptions::DatabaseOptions(DatabaseId database)
   : database(std::move(database)), compression(defaultDatabaseCompression.get()),
     encryption{defaultDatabaseEncryptionMethod.get(), defaultKeyDerivation.get(), defaultKey()},
     version(useExperimentalDatabaseVersion.get() ? experimentalVersion : defaultDatabaseVersion.get()) {}

DatabaseSourceOptions::DatabaseSourceOptions(DatabaseId database) : database(std::move(database)), key(defaultKey()) {}

DatabaseAttachOptions::DatabaseAttachOptions() : key(defaultKey()) {}

}
