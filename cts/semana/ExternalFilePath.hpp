// Where statements may name server files: relative paths taken against external_file_root, and
// paths outside that root refused while restrict_external_file_root is on.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace norda {

template <class T>
class Setting;

extern Setting<std::string> externalFileRoot;       // external_file_root
extern Setting<bool> restrictExternalFileRoot;      // restrict_external_file_root

// The path made absolute against external_file_root (itself against the working directory; an
// empty root stands for the working directory). With the restriction on and a root set, the
// directory holding the file, its links and ".." resolved, must be the root's or lie below it.
// A refusal is logged with its reason and raised as 58P01 "The file {0} is inaccessible or the
// file path is not whitelisted.", which does not tell which rule refused the path.
boost::filesystem::path checkExternalFilePath(const boost::filesystem::path& path);

// The path in double quotes, each double quote and '&' escaped by '&'.
std::string toQuotedString(const std::string& path);

}
