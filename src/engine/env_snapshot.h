#pragma once
// The preset's envelope list as note-ons take it: an immutable copy published
// by the user-interface thread after every edit.

#include "model/env_list.h"

namespace kelvane {

struct TEnvSnapshot {
  explicit TEnvSnapshot(const TEnvList& source) : List(source.SampleRate()) {
    List.CopyFrom(source);
  }
  TEnvList List;
};

}  // namespace kelvane
