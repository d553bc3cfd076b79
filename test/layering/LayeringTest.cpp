// The layering of the sources: no folders include each other in a loop, no include points up the layer order of
// the top CMakeLists.txt, every include is to a folder whose layer the including folder's layer links, and no
// layer links a layer it includes nothing of.
#include "IncludeGraph.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace norda::layering {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> split(const std::string& text, char separator) {
   std::vector<std::string> parts;
   std::istringstream in(text);
   for (std::string part; std::getline(in, part, separator);)
      if (!part.empty()) parts.push_back(part);
   return parts;
}

const std::vector<std::string>& layerOrder() {
   static const std::vector<std::string> order = split(NORDA_LAYER_ORDER, ',');
   return order;
}

const IncludeGraph& sourceGraph() {
   static const IncludeGraph graph = [] {
      const char* root = std::getenv("NORDA_TEST_SOURCE_DIR");
      if (!root) throw std::runtime_error("NORDA_TEST_SOURCE_DIR is not set");
      return IncludeGraph::read(root, layerOrder());
   }();
   return graph;
}

// The includes that still close a loop of folders. The utilities, the operating-system layer and the scheduler
// call each other and link as one bundle (infra/CMakeLists.txt).
const std::set<FolderEdge> loopsLeftOut = {
   {"infra/util", "infra/osdep"},
   {"infra/util", "infra/parallel"},
   {"infra/osdep", "infra/parallel"},
};

std::string describe(const std::vector<std::string>& cycle) {
   std::string text;
   const std::set<std::string> members(cycle.begin(), cycle.end());
   for (const std::string& folder : cycle) {
      auto found = sourceGraph().getEdges().find(folder);
      if (found == sourceGraph().getEdges().end()) continue;
      for (const auto& [target, file] : found->second)
         if (members.contains(target) && !loopsLeftOut.contains({folder, target}))
            text += "  " + folder + " -> " + target + " (" + file + ")\n";
   }
   return text;
}

TEST(IncludeGraphTest, FindsEachLoopOnceAndLeavesOutTheGivenEdges) {
   struct Case {
      std::vector<FolderEdge> edges;
      std::set<FolderEdge> leftOut;
      std::vector<std::vector<std::string>> cycles;
   };
   const std::vector<Case> cases = {
      {{{"a", "b"}, {"b", "c"}}, {}, {}},
      {{{"a", "b"}, {"b", "a"}}, {}, {{"a", "b"}}},
      {{{"a", "b"}, {"b", "c"}, {"c", "a"}, {"c", "d"}}, {}, {{"a", "b", "c"}}},
      {{{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}}, {}, {{"a", "b"}, {"c", "d"}}},
      {{{"a", "b"}, {"b", "c"}, {"c", "a"}}, {{"c", "a"}}, {}},
      {{{"a", "b"}, {"b", "a"}, {"b", "c"}, {"c", "b"}}, {{"b", "a"}}, {{"b", "c"}}},
   };
   for (const Case& c : cases) {
      IncludeGraph graph;
      for (const auto& [from, to] : c.edges) graph.add(from, to, from + "/File.cpp");
      EXPECT_EQ(graph.findCycles(c.leftOut), c.cycles);
   }
}

TEST(IncludeGraphTest, ReadsIncludesFromTheRootTheFileFolderAndGeneratedFiles) {
   const fs::path root = fs::temp_directory_path() / "layering";
   fs::remove_all(root);
   const auto write = [&](const std::string& file, const std::string& text) {
      fs::create_directories((root / file).parent_path());
      std::ofstream(root / file) << text;
   };
   write("low/Low.hpp", "#pragma once\n");
   write("low/detail/Detail.hpp", "#pragma once\n");
   write("high/part/Part.hpp", "#pragma once\n");
   write("high/High.cpp", "#include \"low/Low.hpp\"\n  #  include \"part/Part.hpp\"\n#include <vector>\n"
                          "#include \"low/gen/Generated.hpp\"\n#include \"Missing.hpp\"\n");
   write("low/Low.cpp", "#include \"detail/Detail.hpp\"\n#include \"low/Low.hpp\"\n// #include \"high/High.hpp\"\n");
   write("high/Notes.txt", "#include \"low/Low.hpp\"\n");

   const IncludeGraph graph = IncludeGraph::read(root, {"low", "high"});
   const std::map<std::string, std::map<std::string, std::string>> expected = {
      {"high", {{"high/part", "high/High.cpp"}, {"low", "high/High.cpp"}, {"low/gen", "high/High.cpp"}}},
      {"low", {{"low/detail", "low/Low.cpp"}}},
   };
   EXPECT_EQ(graph.getEdges(), expected);
   fs::remove_all(root);
}

TEST(LayeringTest, NoFoldersIncludeEachOtherInALoop) {
   for (const std::vector<std::string>& cycle : sourceGraph().findCycles(loopsLeftOut))
      ADD_FAILURE() << "these folders include each other in a loop:\n" << describe(cycle);
}

TEST(LayeringTest, NoIncludePointsUpTheLayerOrder) {
   std::map<std::string, size_t> rank;
   for (size_t i = 0; i < layerOrder().size(); ++i) rank[layerOrder()[i]] = i;
   const auto rankOf = [&](const std::string& folder) { return rank.at(split(folder, '/').front()); };
   for (const auto& [folder, targets] : sourceGraph().getEdges()) {
      for (const auto& [target, file] : targets) {
         EXPECT_LE(rankOf(target), rankOf(folder)) << file << " includes " << target << ", a higher layer than " << folder;
      }
   }
}

// The layers' folders and the folders of the layers each declares in DEPS, as the build wrote them; through a
// bundle or not.
struct DeclaredDependencies {
   std::map<std::string, std::set<std::string>> direct, bundled;

   DeclaredDependencies() {
      std::ifstream table(NORDA_LAYER_TABLE);
      if (!table) throw std::runtime_error("cannot read " NORDA_LAYER_TABLE);
      for (std::string line; std::getline(table, line);) {
         const size_t colon = line.find(':');
         if (colon == std::string::npos) throw std::runtime_error("not a layer: " + line);
         const std::string folder = line.substr(0, colon);
         direct[folder];
         for (const std::string& dependency : split(line.substr(colon + 1), ' ')) {
            if (dependency.front() == '@') bundled[folder].insert(dependency.substr(1));
            else direct[folder].insert(dependency);
         }
      }
   }

   bool isLayer(const std::string& folder) const { return direct.contains(folder); }

   bool reaches(const std::string& from, const std::string& to) const {
      std::set<std::string> seen{from};
      std::vector<std::string> open{from};
      while (!open.empty()) {
         const std::string folder = open.back();
         open.pop_back();
         if (folder == to) return true;
         for (const auto* dependencies : {&direct, &bundled}) {
            auto found = dependencies->find(folder);
            if (found == dependencies->end()) continue;
            for (const std::string& dependency : found->second)
               if (seen.insert(dependency).second) open.push_back(dependency);
         }
      }
      return false;
   }
};

TEST(LayeringTest, EveryIncludedFolderIsADeclaredDependency) {
   const DeclaredDependencies declared;
   for (const auto& [folder, targets] : sourceGraph().getEdges()) {
      if (!declared.isLayer(folder)) continue;
      for (const auto& [target, file] : targets) {
         if (!declared.isLayer(target) || loopsLeftOut.contains({folder, target})) continue;
         EXPECT_TRUE(declared.reaches(folder, target)) << file << " includes " << target << ", which the layer of "
                                                       << folder << " does not declare in its DEPS";
      }
   }
}

TEST(LayeringTest, EveryDeclaredDependencyIsIncluded) {
   const DeclaredDependencies declared;
   for (const auto& [folder, dependencies] : declared.direct) {
      auto found = sourceGraph().getEdges().find(folder);
      for (const std::string& dependency : dependencies) {
         EXPECT_TRUE(found != sourceGraph().getEdges().end() && found->second.contains(dependency))
            << "the layer of " << folder << " declares " << dependency << " in its DEPS but includes nothing of it";
      }
   }
}

}
}
