// Registration of the cluster node's settings; the default configuration is a single instance without heartbeat.
#include "distributed/ClusterSettings.hpp"

#include "infra/util/JSONReader.hpp"

namespace norda::distributed {

namespace {

const char* const defaultDocument = R"({
   "cluster_state_directory": {"type": "single_instance"},
   "connection_router": {"type": "single_instance"},
   "database_directory": {"type": "single_instance"},
   "load_publish_interval": "0ms"
})";

ClusterConfig parseDefault() {
   std::unique_ptr<JSONNode> node = JSONReader::parse(defaultDocument);
   ClusterConfig config;
   JSONNode* cursor = node.get();
   json::IO io(&cursor, nullptr, false);
   json::ValueIO<ClusterConfig>::input(io, config);
   return config;
}

}

SettingInterpretationResult<ClusterConfig> ClusterConfigSetting::interpret(SettingValue&& value) const {
   auto* text = std::get_if<std::string>(&value.value);
   if (text && text->empty()) return getDefaultValue();
   return StructuredSetting<ClusterConfig>::interpret(std::move(value));
}

ClusterConfigSetting clusterConfig(SettingOptions::Public, "cluster_config", "The cluster config", parseDefault());

Setting<unsigned> concurrentWorkspaceLimit(SettingOptions::Public, "concurrent_workspace_limit",
   "The maximum number of workspaces that can be locked on this node at the same time", 4294967295u);

Setting<unsigned> concurrentWorkspaceLoadScale(SettingOptions::Public, "concurrent_workspace_load_scale",
   "The scale used to compute load based on the number of workspaces.", 4294967295u);

Setting<double> nodeLoadOverride(SettingOptions::Mutable, "node_load_override",
   "Override the load of this node (default = no override)", 0.0);

}
