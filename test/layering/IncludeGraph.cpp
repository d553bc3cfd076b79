#include "IncludeGraph.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>

namespace norda::layering {

namespace fs = std::filesystem;

namespace {

// The folder an include names, or an empty string for a system header.
std::string includedFolder(const fs::path& root, const fs::path& fileFolder, const std::string& included,
                           const std::vector<std::string>& topFolders) {
   const fs::path path(included);
   const std::string first = path.begin()->string();
   if (fs::exists(root / path) || (path.has_parent_path() && std::ranges::count(topFolders, first)))
      return path.parent_path().generic_string();
   if (fs::exists(root / fileFolder / path)) return (fileFolder / path).lexically_normal().parent_path().generic_string();
   return {};
}

}

IncludeGraph IncludeGraph::read(const fs::path& root, const std::vector<std::string>& topFolders) {
   static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
   IncludeGraph graph;
   for (const std::string& top : topFolders) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
         const std::string extension = entry.path().extension().string();
         if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
         const fs::path file = entry.path().lexically_relative(root);
         const std::string folder = file.parent_path().generic_string();
         std::ifstream in(entry.path());
         std::smatch match;
         for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, match, includeLine)) continue;
            const std::string target = includedFolder(root, file.parent_path(), match[1].str(), topFolders);
            if (!target.empty() && target != folder) graph.add(folder, target, file.generic_string());
         }
      }
   }
   return graph;
}

std::vector<std::vector<std::string>> IncludeGraph::findCycles(const std::set<FolderEdge>& leftOut) const {
   // Tarjan's strongly connected components.
   std::map<std::string, unsigned> index, lowLink;
   std::vector<std::string> stack;
   std::set<std::string> onStack;
   std::vector<std::vector<std::string>> cycles;
   unsigned next = 0;
   std::function<void(const std::string&)> visit = [&](const std::string& folder) {
      index[folder] = lowLink[folder] = next++;
      stack.push_back(folder);
      onStack.insert(folder);
      if (auto found = edges.find(folder); found != edges.end()) {
         for (const auto& [target, file] : found->second) {
            if (leftOut.contains({folder, target})) continue;
            if (!index.contains(target)) {
               visit(target);
               lowLink[folder] = std::min(lowLink[folder], lowLink[target]);
            } else if (onStack.contains(target)) {
               lowLink[folder] = std::min(lowLink[folder], index[target]);
            }
         }
      }
      if (lowLink[folder] != index[folder]) return;
      std::vector<std::string> component;
      std::string member;
      do {
         member = stack.back();
         stack.pop_back();
         onStack.erase(member);
         component.push_back(member);
      } while (member != folder);
      if (component.size() > 1) {
         std::ranges::sort(component);
         cycles.push_back(std::move(component));
      }
   };
   for (const auto& [folder, targets] : edges)
      if (!index.contains(folder)) visit(folder);
   std::ranges::sort(cycles);
   return cycles;
}

}
