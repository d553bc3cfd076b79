// The host objects that the exports keep for every reader and writer of the process.
#pragma once

#include "plugins/urbanform/HostInterface.h"

namespace urbanform {

/// Borrowed host objects; the plug-in never releases them. Each create call replaces the references
/// of its kind for every live object, because the host hands one log and keyword source per kind.
struct PluginReferences {
   qlx::v1_1::HostSession* session = nullptr;
   qlx::v1_1::HostLog* readerLog = nullptr;
   qlx::v1_1::HostKeywordSource* readerKeywords = nullptr;
   void* readerHostValue = nullptr;
   qlx::v1_1::HostLog* writerLog = nullptr;
   qlx::v1_1::HostKeywordSource* writerKeywords = nullptr;
   void* writerHostValue = nullptr;
};

PluginReferences& pluginReferences();

}  // namespace urbanform
