// Envelope list streams and single envelope records.
#include <cstdint>

#include "core/stream.h"
#include "model/env_list.h"
#include "model/envelope_stream.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static TEnvList* list = [] {
    auto* l = new TEnvList(44100.0f);
    l->AddSynthEnvelopes();
    return l;
  }();
  TMemoryStream stream(data + 1, static_cast<int64_t>(size - 1));
  try {
    switch (data[0] % 3) {
      case 0: LoadEnvListFromStream(*list, stream); break;
      case 1: LoadEnvelopeFromStream(list->GetEnvelope(data[0] % 18), stream, false); break;
      default: LoadEnvelopeFromStream(list->GetEnvelope(data[0] % 18), stream, true); break;
    }
    // The loaded tables drive the runtime table of a note.
    for (int i = 0; i < list->Count(); ++i) list->GetEnvelope(i).UpdateRtnNote(data[0] & 127);
  } catch (const EKelvaneError&) {
  }
  return 0;
}
