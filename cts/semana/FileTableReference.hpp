// What the analysis of a server file named in FROM yields before its scan is built: the columns,
// the format's options, the file's statistics and the keys they prove, and the switch that decides
// whether the first proven key becomes the primary key.
#pragma once

#include "cts/infra/Column.hpp"
#include "cts/optimizer/ExternalTableStatistics.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

template <class T>
class Setting;

namespace sqlparser {
class Node;
}

// external_table_pk_inferral: fixed at start-up, on by default.
extern Setting<bool> externalTablePrimaryKeyInference;

// The columns of a file in definition order (each with its collation), and the keys over their
// positions.
struct ExternalTableSchema {
   std::vector<Column> columns;
   std::vector<uint32_t> primaryKey;
   std::vector<std::vector<uint32_t>> uniqueKeys;
};

struct FileTableReference {
   ExternalTableSchema schema;
   ExternalFormatOptions options;
   ExternalTableStatistics statistics;
   // The format's open handle on the file; empty for the formats that keep none.
   std::shared_ptr<void> connection;
};

// Where the columns of a file reference come from: the node is read only when explicit is set (a
// SCHEMA list, a table name, or none for no columns); otherwise the format infers them.
struct FileTableSchemaSpec {
   const sqlparser::Node* node = nullptr;
   bool explicitSchema = false;
};

// Adds the keys that valid statistics prove: every column marked unique, in schema order, becomes
// a one-column unique key, except that with firstIsPrimary the first of them becomes the primary
// key instead. Statistics that are not valid prove nothing.
void deriveFileTableKeys(ExternalTableSchema& schema, const ExternalTableStatistics& statistics, bool firstIsPrimary);

}
