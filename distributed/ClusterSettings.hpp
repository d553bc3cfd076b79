// The settings of a cluster node: the cluster configuration, the workspace limits and the load override.
#pragma once

#include "distributed/ClusterConfig.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/StructuredSetting.hpp"

namespace norda::distributed {

// A structured setting whose empty text stands for its default document.
class ClusterConfigSetting final : public StructuredSetting<ClusterConfig> {
   public:
   using StructuredSetting<ClusterConfig>::StructuredSetting;
   SettingInterpretationResult<ClusterConfig> interpret(SettingValue&& value) const override;
};

extern ClusterConfigSetting clusterConfig;               // cluster_config
extern Setting<unsigned> concurrentWorkspaceLimit;       // concurrent_workspace_limit
extern Setting<unsigned> concurrentWorkspaceLoadScale;   // concurrent_workspace_load_scale
extern Setting<double> nodeLoadOverride;                 // node_load_override

}
