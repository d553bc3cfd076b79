// The catalog's settings: its two logging switches and the experimental features that gate
// user-defined objects and their persistence.
#pragma once

#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/Setting.hpp"

namespace norda {

extern Setting<bool> logSample;              // log_sample
extern Setting<bool> logSchemaSerialization; // log_schema_serialization

extern ExperimentalFeature udfCreationFeature;           // experimental_udf_creation
extern ExperimentalFeature persistedUdfCreationFeature;  // experimental_persisted_udf_creation
extern ExperimentalFeature persistedExternalTablesFeature; // experimental_persisted_external_tables
extern ExperimentalFeature sequencesFeature;             // experimental_sequences
extern ExperimentalFeature viewCreationFeature;          // experimental_view_creation
extern ExperimentalFeature persistedViewCreationFeature; // experimental_persisted_view_creation
extern ExperimentalFeature udtCreationFeature;           // experimental_udt_creation
extern ExperimentalFeature persistedUdtCreationFeature;  // experimental_persisted_udt_creation
extern ExperimentalFeature udaCreationFeature;           // experimental_uda_creation
extern ExperimentalFeature persistedUdaCreationFeature;  // experimental_persisted_uda_creation

}
