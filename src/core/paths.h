#pragma once
// File-name rules. Stored names may use "\" or "/" as separator; on disk we use
// "/". A name is absolute when it starts with "/" or contains ":" (stored files
// written on other systems may hold drive letters).

#include <string>

namespace kelvane {

// "\" becomes "/".
std::string NormalizePath(const std::string& name);
bool IsAbsolutePath(const std::string& name);
// name relative to folder (which ends with "/") unless it is absolute.
std::string ExpandFileName(const std::string& folder, const std::string& name);
// The file name without its folder (after the last "/" or "\").
std::string ExtractFileName(const std::string& name);
// The folder part including the trailing separator ("" when there is none).
std::string ExtractFilePath(const std::string& name);
// The extension with its dot (".wav"), or "".
std::string ExtractFileExt(const std::string& name);
std::string ChangeFileExt(const std::string& name, const std::string& ext);
bool FileExists(const std::string& name);    // a regular file
bool FolderExists(const std::string& name);
// Ensures a trailing "/".
std::string IncludeTrailingSeparator(const std::string& folder);

}  // namespace kelvane
