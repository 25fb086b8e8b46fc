#pragma once
// The envelope file (".kve"): the list stream's magic and version followed by
// one envelope record. The envelope editor loads and saves it for the
// selected envelope.

#include <string>

#include "core/errors.h"
#include "model/env_list.h"
#include "model/envelope.h"

namespace kelvane {

// An envelope file that cannot be taken; what() is the message for the user.
class EEnvelopeFileError : public EKelvaneError {
 public:
  using EKelvaneError::EKelvaneError;
};

// Writes magic, version and the envelope's record, replacing the file only
// once it is complete. Raises the file errors of core/stream.h.
void SaveEnvelopeToFile(const TEnvelope& env, const std::string& fileName);
// Does nothing when no envelope is selected.
void SaveSelectedToFile(const TEnvList& list, const std::string& fileName);
// Loads the file's nodes and key nodes into env; env keeps its own type and
// flags. A file of another kind, another version or one cut short raises
// EEnvelopeFileError with its message and leaves env unchanged; a file that
// cannot be opened raises EFOpenError.
void LoadEnvelopeFromFile(TEnvelope& env, const std::string& fileName);

}  // namespace kelvane
