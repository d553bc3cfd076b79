// File-system queries with errors that name the operation and the path, canonical paths and the temporary directory.
#pragma once

#include "infra/osdep/FileSystems.hpp"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/file_status.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace norda {

template <class T>
class Setting;

namespace filesystem {

// norda_temp_directory_override: where temporary files go instead of the system's directory.
extern Setting<boost::filesystem::path> tempDirectoryOverride;

// "status_error", "file_not_found", "regular_file", ... by value; "invalid" outside the enumeration.
const char* fileTypeName(boost::filesystem::file_type type);
// Appends '/' unless the text is empty or already ends in one.
void appendSeparator(std::string& path);

// Each wrapper throws std::system_error with the failing operation's error code (in the standard
// category of the same meaning) and the text "filesystem::<operation>(" + quoted path + ")".
osdep::DiskSpace space(const boost::filesystem::path& path);
// Whether something was removed; a missing path gives false.
bool remove(const boost::filesystem::path& path);
// The directory's entries (files made or removed in it) to stable storage.
void syncDirectory(const boost::filesystem::path& directory);
// A missing path gives the type file_not_found without error.
boost::filesystem::file_status status(const boost::filesystem::path& path);
boost::filesystem::path current_path();
boost::filesystem::path temp_directory_path();
// The directory's entries in iteration order, kept when (not filesOnly or the entry is a regular
// file, links followed) and filter is empty or accepts the entry.
std::vector<boost::filesystem::directory_entry> get_directory(const boost::filesystem::path& path, bool filesOnly,
   bool recursive, const std::function<bool(const boost::filesystem::directory_entry&)>& filter);

// The absolute, lexically normalised form of path (relative paths taken against base): repeated
// and trailing slashes and "." go, ".." removes the element before it and stops at the root.
// Without checkExistence nothing touches the file system. With it, the path is resolved the way
// the kernel resolves it when opening it (symbolic links followed, ".." taken after the link it
// follows), so the result names the very object an open of path reaches; a missing path throws
// std::errc::no_such_file_or_directory "filesystem::status(" + quoted normalised path + ")".
boost::filesystem::path canonicalize(const boost::filesystem::path& path, const boost::filesystem::path& base,
   bool checkExistence);
// canonicalize with the existence check; when that throws std::system_error, reports the error to
// errorCallback (unless empty) and returns the unchecked form. For configured directories that
// may not exist yet.
boost::filesystem::path canonicalizeWithFallback(const boost::filesystem::path& path,
   const std::function<void(const std::system_error&)>& errorCallback, const boost::filesystem::path& base);
// True when path is at least as long as prefix and begins with all of prefix's elements, each
// spelled exactly alike: "/data" is a prefix of "/data/x" but not of "/database".
bool isPrefix(const boost::filesystem::path& prefix, const boost::filesystem::path& path);

// The canonical, existing temporary directory: the override when it is set, else the system's.
boost::filesystem::path tempDirectory();

}

namespace osdep {

// (diskSpace, the space of a path's volume without Boost, is in FileSystems.hpp.)
// The path with every symbolic link, "." and ".." resolved by the system (realpath), or nothing
// when it does not exist. Other failures throw std::system_error
// "GetFinalPathNameByHandleW(" + quoted path + ")".
std::optional<boost::filesystem::path> finalPath(const boost::filesystem::path& path);
// chmod; throws std::system_error with errno (generic category) "chmod(" + quoted path + ")".
void changeFileMode(const boost::filesystem::path& path, unsigned mode);

}

}
