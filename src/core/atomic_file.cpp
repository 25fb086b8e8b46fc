/*
 * Implements the writer declared in the header. The constructor picks a temporary name beside the
 * target that no file uses yet and opens it exclusively. Callers write through Stream(), then call
 * Commit, which flushes, copies the target's permission bits, closes and renames. The destructor
 * deletes the temporary file unless Commit succeeded.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/paths.h"

namespace kelvane {

TAtomicFileWriter::TAtomicFileWriter(const std::string& fileName) : fFileName(fileName) {
  fTempName = fileName + ".tmp-" + std::to_string(::getpid());
  // On a name clash the suffix becomes "-0", then "-1", and so on, until a free name turns up.
  for (int attempt = 0; FileExists(fTempName); ++attempt)
    fTempName = fileName + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
  fStream = std::make_unique<TFileStream>(fTempName, TFileMode::fmCreate, TFileShare::fmShareExclusive);
}

TAtomicFileWriter::~TAtomicFileWriter() {
  // The stream is closed before the unlink.
  fStream.reset();
  if (!fCommitted) ::unlink(fTempName.c_str());
}

void TAtomicFileWriter::Commit() {
  fStream->Flush();
  // Keep the permissions of the file being replaced.
  struct stat st;
  if (::stat(fFileName.c_str(), &st) == 0) ::chmod(fTempName.c_str(), st.st_mode & 07777);
  // The stream is closed before the rename, so the renamed file holds everything written.
  fStream.reset();
  if (::rename(fTempName.c_str(), fFileName.c_str()) != 0)
    throw EStreamError("Cannot write file \"" + fFileName + "\". " + std::strerror(errno));
  // Set only after the rename succeeds, so a failed rename leaves the temporary file for the
  // destructor to remove.
  fCommitted = true;
}

}  // namespace kelvane
