// The folder-level include dependencies of a source tree, read from the `#include "..."` lines of its .cpp and
// .hpp files, and the loops among them.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norda::layering {

using FolderEdge = std::pair<std::string, std::string>;

class IncludeGraph {
   public:
   // Reads the sources under the given top folders of root. An include names a folder when it is a path from root
   // (also a generated file under a top folder) or from the including file's folder; others are system headers.
   static IncludeGraph read(const std::filesystem::path& root, const std::vector<std::string>& topFolders);

   // For each folder, the other folders its files include, each with one including file.
   const std::map<std::string, std::map<std::string, std::string>>& getEdges() const { return edges; }
   void add(const std::string& from, const std::string& to, const std::string& file) { edges[from].emplace(to, file); }

   // The groups of two or more folders that include each other in a loop, leaving out the given edges; each group
   // sorted, the groups in the order of their first folder.
   std::vector<std::vector<std::string>> findCycles(const std::set<FolderEdge>& leftOut) const;

   private:
   std::map<std::string, std::map<std::string, std::string>> edges;
};

}
