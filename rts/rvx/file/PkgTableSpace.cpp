/*
 * Answers path queries on one package from a data file and a parsed tree, both kept after first
 * use. Each query resolves its path from the root, and getting the root opens and parses the
 * package if nothing is kept. Closing drops both, so a later query opens and parses the file
 * again.
 */
#include "rts/rvx/file/PkgTableSpace.hpp"

#include "infra/util/LocalizedString.hpp"
#include "rts/rvx/data/FileDataStream.hpp"
#include "rts/rvx/data/TypedValue.hpp"

namespace norda::rvx {

namespace {
constexpr const char* modulePath = "norda/rts/rvx/file/Package";
}

// In the body, path would name the moved-from parameter; GetRoot reads the member instead.
PkgTableSpace::PkgTableSpace(std::u16string path) : path(std::move(path)) { GetRoot(); }

std::shared_ptr<DataFile> PkgTableSpace::GetDataFile() {
   if (!dataFile) dataFile = DataFile::open(path);
   return dataFile;
}

std::shared_ptr<const Package::Node> PkgTableSpace::GetRoot() {
   if (!root) root = Package::Open(GetDataFile());
   return root;
}

std::shared_ptr<const Package::Node> PkgTableSpace::Resolve(std::u16string_view path) {
   return Package::Lookup(GetRoot(), path);
}

std::vector<std::u16string> PkgTableSpace::ListDirectory(std::u16string_view path) {
   // A missing path and a file both give null here, and so the same error.
   auto directory = std::dynamic_pointer_cast<const Package::Directory>(Resolve(path));
   if (!directory) throw RVX_RuntimeError(LocalizedString(modulePath, "not a directory").localized(), 40308);
   std::vector<std::u16string> names;
   names.reserve(directory->entries.size());
   for (const auto& entry : directory->entries) names.push_back(entry.first);
   return names;
}

bool PkgTableSpace::IsFile(std::u16string_view path) {
   return std::dynamic_pointer_cast<const Package::File>(Resolve(path)) != nullptr;
}

bool PkgTableSpace::IsDirectory(std::u16string_view path) {
   return std::dynamic_pointer_cast<const Package::Directory>(Resolve(path)) != nullptr;
}

std::shared_ptr<DataStream> PkgTableSpace::OpenFile(std::u16string_view path) {
   auto file = std::dynamic_pointer_cast<const Package::File>(Resolve(path));
   if (!file) throw RVX_RuntimeError(LocalizedString(modulePath, "not a file").localized(), 40309);
   // Resolving the path has already opened the data file, so this reuses it. The stream covers the
   // extent of the content, not that of the node.
   return std::make_shared<FileDataStream>(GetDataFile(), file->data.begin, file->data.end);
}

void PkgTableSpace::Close() {
   root.reset();
   dataFile.reset();
}

}
