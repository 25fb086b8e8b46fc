/*
 * Helpers for file names that split at both '\' and '/', write '/' when normalizing, and ask the
 * file system through stat.
 */
#include "core/paths.h"

#include <sys/stat.h>

#include <algorithm>

namespace kelvane {

std::string NormalizePath(const std::string& name) {
  std::string s = name;
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool IsAbsolutePath(const std::string& name) {
  // A ':' anywhere counts, so a stored "C:\x" is absolute.
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || name.find(':') != std::string::npos;
}

std::string ExpandFileName(const std::string& folder, const std::string& name) {
  if (IsAbsolutePath(name)) return NormalizePath(name);
  return IncludeTrailingSeparator(NormalizePath(folder)) + NormalizePath(name);
}

static size_t LastSeparator(const std::string& name) { return name.find_last_of("/\\"); }

std::string ExtractFileName(const std::string& name) {
  const size_t p = LastSeparator(name);
  return p == std::string::npos ? name : name.substr(p + 1);
}

std::string ExtractFilePath(const std::string& name) {
  const size_t p = LastSeparator(name);
  // Keeps the separator, e.g. "a/b.wav" gives "a/"; "b.wav" alone gives "".
  return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

std::string ExtractFileExt(const std::string& name) {
  const std::string file = ExtractFileName(name);
  const size_t dot = file.find_last_of('.');
  // The dot is searched only in the file name, so "a.d/b" has no extension.
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  const std::string oldExt = ExtractFileExt(name);
  // E.g. "a/b.wav" with ".txt" gives "a/b.txt"; a name without extension just gets ext appended.
  return name.substr(0, name.size() - oldExt.size()) + ext;
}

bool FileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string IncludeTrailingSeparator(const std::string& folder) {
  // Only '/' counts as trailing; an empty folder stays empty rather than becoming the root.
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

}  // namespace kelvane
