// Where COPY FROM and external-table scans take their bytes from: a file, the client's COPY
// input stream or the files pushed into an external stream. Generated code builds a source in its own state memory through the static
// create and destroy functions; the buffered input asks it for readers.
#pragma once

#include "rts/statement/ExternalSourceReader.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace norda {

class DatabaseCatalog;
class ExecutionInputInfo;
class File;
class ExternalStreamAccess;
class QueryResources;
template <class T>
class Setting;

extern Setting<std::string> loadPath;      // load_path
extern Setting<bool> dumpStdinData;        // dump_stdin_data

// Raises the read failure of a source's file, with the state of the system error (58000 when it
// maps to none) and the file's path.
[[noreturn]] void throwUnableToRead(const std::string& path, const std::system_error& error);

// 42501 unless the path, its symbolic links resolved, lies below the folder of load_path (resolved
// as well): load_path itself when it ends in a separator, else the folder it lies in.
void checkWithinLoadPath(const boost::filesystem::path& fullPath);
// The server file a query names: with load_path set explicitly, that setting's value put in front
// of the name, and the result checked to lie within it (42501). The caller opens it without
// following a symbolic link, so that the file opened is the file checked.
boost::filesystem::path resolveServerFile(const char* path);

// Opens a server file that a statement names for reading, as every reader of server files does:
// with load_path set explicitly its value is put in front of the name and the result must lie
// within it (42501), and a symbolic link in the file's own place is never followed. Returns the
// path opened; system errors pass on as std::system_error.
boost::filesystem::path openServerFile(File& file, const std::string& path, uint32_t shareMode);

class [[gnu::visibility("default")]] ExternalFormatSource {
   // The next reader of this source, or none.
   virtual std::unique_ptr<ExternalSourceReader> createReaderImpl() = 0;

   public:
   enum class Kind : int32_t { Stdin = 0, File = 1, Stream = 2 };

   virtual ~ExternalFormatSource();
   virtual Kind getKind() const = 0;
   // The name every scan's messages show.
   virtual const char* getName() const = 0;

   // The next reader of the source, or none when the source has no further input. Every reader
   // is destroyed before the next call. With dump_stdin_data on, the reader also copies what it
   // reads and skips into a new file of the log directory, which the transaction lists.
   std::unique_ptr<ExternalSourceReader> createReader(QueryResources& resources);

   protected:
   ExternalFormatSource() = default;
   ExternalFormatSource(const ExternalFormatSource&) = delete;
   ExternalFormatSource& operator=(const ExternalFormatSource&) = delete;
};

// A file named by the query; with load_path set explicitly, that setting's value is put in front of the name.
class [[gnu::visibility("default")]] ExternalFormatFileSource final : public ExternalFormatSource {
   std::unique_ptr<ExternalSourceReader> createReaderImpl() override;

   public:
   // Constructs in place; path must live as long as the source.
   static void create(ExternalFormatFileSource& source, const char* path, bool shareWrite, uint64_t offset);
   static void destroy(ExternalFormatFileSource& source) noexcept;

   ExternalFormatFileSource(const char* path, bool shareWrite, uint64_t offset) : path(path), shareWrite(shareWrite), offset(offset) {}

   Kind getKind() const override { return Kind::File; }
   // The name as the query gave it, without the load_path prefix.
   const char* getName() const override { return path; }

   // UTF-8, not owned.
   const char* path;
   // Other processes may go on writing the file while it is read.
   bool shareWrite;
   // Bytes skipped at the start of the file.
   uint64_t offset;
};

// The client's COPY input: one reader, made when the source is created.
class [[gnu::visibility("default")]] ExternalFormatStdinSource final : public ExternalFormatSource {
   std::unique_ptr<ExternalSourceReader> createReaderImpl() override;

   public:
   // columnCount is the number of columns announced to the client; binary says whether the data
   // is announced as binary.
   static void create(ExternalFormatStdinSource& source, uint64_t columnCount, ExecutionInputInfo& info, bool binary);
   static void destroy(ExternalFormatStdinSource& source) noexcept;

   explicit ExternalFormatStdinSource(std::unique_ptr<ExternalSourceReader> reader) : reader(std::move(reader)) {}

   Kind getKind() const override { return Kind::Stdin; }
   const char* getName() const override { return "stdin"; }

   // Handed over to the first createReader.
   std::unique_ptr<ExternalSourceReader> reader;
};

// The files of an external stream in push order: each file is one reader, taken once it has
// arrived and released once it has been read to its end.
class [[gnu::visibility("default")]] ExternalFormatStreamSource final : public ExternalFormatSource {
   std::unique_ptr<ExternalSourceReader> createReaderImpl() override;

   public:
   // Constructs in place and claims the stream of the catalog for the query's transaction: 55006
   // when it is claimed already or, unbuffered, was consumed; XX000 without an installed opener.
   static void create(ExternalFormatStreamSource& source, QueryResources& resources, const DatabaseCatalog* catalog, uint32_t streamId);
   // Unclaims the stream and destroys the source; an unclaim error passes on once the source is
   // destroyed. A source that was never created (its memory still zero) is left alone.
   static void destroy(ExternalFormatStreamSource& source);

   explicit ExternalFormatStreamSource(std::unique_ptr<ExternalStreamAccess> access);
   ~ExternalFormatStreamSource() override;

   Kind getKind() const override { return Kind::Stream; }
   const char* getName() const override;
   // Releases the file handed out last unless it was released already.
   void releaseCurrentFile();

   std::unique_ptr<ExternalStreamAccess> access;
   // The index the next reader requests.
   uint64_t nextIndex = 0;
   // The file of index nextIndex - 1 is handed out and not released.
   bool holdsFile = false;
};

}
