// Reading the option lists of CREATE, ALTER and ATTACH DATABASE into their records, with the
// feature gates of the options that choose a database file's format.
#pragma once

#include "rts/statement/DatabaseOptions.hpp"

namespace norda {

class ExperimentalFeature;

namespace sqlparser {
struct Node;
}

extern ExperimentalFeature specifyCompressionFeature;          // experimental_specify_compression
extern ExperimentalFeature zstdCompressionFeature;             // experimental_zstd_compression
extern ExperimentalFeature createDatabaseVersionFeature;       // experimental_create_database_version
extern ExperimentalFeature createDatabaseExperimentalVersionFeature; // experimental_create_database_experimental_version

// Each reader takes the option list node (null for none). A name given twice is 42P12; the
// refusals of each option are those of its documentation in the README.
// CREATE DATABASE: restricted is the session's restriction of encryption options.
DatabaseOptions readDatabaseOptions(const sqlparser::Node* list, DatabaseId database, bool restricted);
// CREATE DATABASE ... FROM and ALTER DATABASE: only "encryption_key"; others 42601.
DatabaseSourceOptions readDatabaseSourceOptions(const sqlparser::Node* list, DatabaseId database);
// ATTACH: "access_mode" and "encryption_key"; others 42601.
DatabaseAttachOptions readDatabaseAttachOptions(const sqlparser::Node* list);

}
