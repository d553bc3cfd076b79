// The option records of the database statements: what CREATE DATABASE creates, which database a
// CREATE ... FROM copies or an ALTER DATABASE re-keys, and how ATTACH opens a database.
#pragma once

#include "infra/util/Compressor.hpp"
#include "infra/util/Encryption.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/AccessMode.hpp"
#include "rts/database/DatabaseInfo.hpp"

#include <cstdint>

namespace norda {

// The database a CREATE DATABASE makes. Keys live in SecureCharVectors, which wipe them on release.
struct DatabaseOptions {
   static constexpr uint16_t experimentalVersion = DatabaseInfo::experimentalVersion;
   enum Persistence : int32_t { Persisted = 0, Transient = 1 };

   // With the defaults of default_database_compression, the three encryption settings,
   // use_experimental_database_version and default_database_version.
   explicit DatabaseOptions(DatabaseId database);

   DatabaseId database;
   Compressor::Compression compression;
   EncryptionParameter encryption;
   uint16_t version;
   int32_t persistence = Persisted;
   // The made database goes to the client's output stream instead of being kept.
   bool streamTarget = false;
};

// The source of CREATE DATABASE ... FROM and the database of ALTER DATABASE.
struct DatabaseSourceOptions {
   // The key from default_database_encryption_key.
   explicit DatabaseSourceOptions(DatabaseId database);

   DatabaseId database;
   SecureCharVector key;
   // The source's file arrives through the client's input stream.
   bool streamed = false;
};

// How ATTACH opens its database.
struct DatabaseAttachOptions {
   // Read-write, the key from default_database_encryption_key.
   DatabaseAttachOptions();

   DatabaseAccessMode accessMode = DatabaseAccessMode::ReadWrite;
   SecureCharVector key;
};

}
