#include "engine/sample.h"

namespace kelvane {

namespace {
// What an empty sample reads: enough zero frames for one four-point lookup.
const TStereo kSilentFrames[4] = {};
}  // namespace

TSample::TSample() : fFrames(kSilentFrames) {}

void TSample::SetData(const TStereoData& aData) {
  fData = aData.Frames;
  if (fData && fData->Length() > 0) {
    fFrames = fData->Data();
    fLength = fData->Length();
  } else {
    fFrames = kSilentFrames;
    fLength = 0;
  }
}

}  // namespace kelvane
