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
   auto result = StructuredSetting<ClusterConfig>::interpret(std::move(value));
   if (result.isSuccess()) return result;
   // The document holds the state store's password. A syntax error quotes the character it met,
   // which may be one of the password's, so it is told without it; the other messages name keys,
   // types and the values of enumerations and durations, never a string member's value.
   if (result.critical)
      result.message = std::make_unique<LocalizedString>(
         "norda/infra/util/Setting", "Failed to interpret setting as JSON: the text is not a well-formed JSON document");
   result.messageShowsNoValue = true;
   return result;
}

ClusterConfigSetting clusterConfig(SettingOptions::Public, "cluster_config", "The cluster config", parseDefault());

Setting<unsigned> concurrentWorkspaceLimit(SettingOptions::Public, "concurrent_workspace_limit",
   "The maximum number of workspaces that can be locked on this node at the same time", 4294967295u);

Setting<unsigned> concurrentWorkspaceLoadScale(SettingOptions::Public, "concurrent_workspace_load_scale",
   "The scale used to compute load based on the number of workspaces.", 4294967295u);

Setting<double> nodeLoadOverride(SettingOptions::Mutable, "node_load_override",
   "Override the load of this node (default = no override)", 0.0);

}
