// The table space of one package file.
#pragma once

#include "rts/rvx/file/Package.hpp"
#include "rts/rvx/file/TableSpace.hpp"

namespace norda::rvx {

class PkgTableSpace : public TableSpace {
   public:
   // Opens the package at once: a constructed table space holds a validated package.
   explicit PkgTableSpace(std::u16string path);

   const std::u16string& GetPath() const override { return path; }
   std::vector<std::u16string> ListDirectory(std::u16string_view path) override;
   bool Exists(std::u16string_view path) override { return Resolve(path) != nullptr; }
   bool IsFile(std::u16string_view path) override;
   bool IsDirectory(std::u16string_view path) override;
   std::shared_ptr<DataStream> OpenFile(std::u16string_view path) override;
   void CloseFile(std::u16string_view) override {}
   void Close() override;

   private:
   std::shared_ptr<DataFile> GetDataFile();
   std::shared_ptr<const Package::Node> GetRoot();
   std::shared_ptr<const Package::Node> Resolve(std::u16string_view path);

   std::u16string path;
   std::shared_ptr<DataFile> dataFile;
   std::shared_ptr<const Package::Node> root;
};

}
