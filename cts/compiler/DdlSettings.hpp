// The settings and experimental features that the compilation of table definitions reads.
#pragma once

#include "cts/infra/Relation.hpp"

namespace norda {

class ExperimentalFeature;
template <class T>
class Setting;

extern Setting<bool> enableSelectInto;                 // enable_select_into
extern Setting<bool> enableManualSessionDbPersisting;  // enable_manual_session_db_persisting
extern Setting<bool> defaultNullTracking;              // default_null_tracking
extern Setting<RelationType> defaultRelationLayout;    // default_relation_layout
extern ExperimentalFeature indexCreationFeature;       // experimental_index_creation
extern ExperimentalFeature dataTypePersistenceFeature; // experimental_data_type_persistence
extern ExperimentalFeature storageOptionsFeature;      // experimental_storage_options
extern ExperimentalFeature continuousViewsFeature;     // experimental_continuous_views
extern ExperimentalFeature tablePartitionedFeature;    // experimental_table_partitioned
extern ExperimentalFeature layoutColumnDynamicFeature; // experimental_layout_columndynamic

}
