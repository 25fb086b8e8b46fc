#pragma once
// Replaces a file only when its new content is complete: the content is
// written to a temporary file beside it, flushed, then renamed over the old
// file. If anything fails before Commit, the old file is untouched and the
// temporary file is removed.

#include <memory>
#include <string>

#include "core/stream.h"

namespace kelvane {

class TAtomicFileWriter {
 public:
  // Raises EFOpenError when the temporary file cannot be created.
  explicit TAtomicFileWriter(const std::string& fileName);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  TFileStream& Stream() { return *fStream; }
  const std::string& TempFileName() const { return fTempName; }
  // Flushes and renames over the target; raises EStreamError on failure.
  void Commit();

 private:
  std::string fFileName;
  std::string fTempName;
  std::unique_ptr<TFileStream> fStream;
  bool fCommitted = false;
};

}  // namespace kelvane
