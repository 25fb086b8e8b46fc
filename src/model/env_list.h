#pragma once
// The list of envelopes a preset owns (the synth's 18), with the selection,
// the envelope clipboard and the host tempo that tempo-synchronised envelopes
// follow.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "model/envelope.h"

namespace kelvane {

inline constexpr int kMaxEnvelopes = 32;
inline constexpr int kSynthEnvCount = 18;

// The synth's envelope set, in slot order.
extern const TEnvInit kSynthEnvelopes[kSynthEnvCount];

class TEnvList {
 public:
  using TNotify = std::function<void(TEnvList& Sender)>;

  explicit TEnvList(float SampleRate);
  ~TEnvList();
  TEnvList(const TEnvList&) = delete;
  TEnvList& operator=(const TEnvList&) = delete;

  // Frees every envelope.
  void Clear();
  // Appends the default envelope of a type and selects it. With AsNumber the
  // name becomes "<EnvName>#<n>", n counting the envelopes already named so.
  TEnvelope& Add(TEnvType EnvType, const std::string& EnvName, bool AsNumber);
  TEnvelope& Add(const TEnvInit& EnvInit, bool AsNumber);
  // Adds the synth's 18 envelopes (kSynthEnvelopes) and selects envelope 0.
  void AddSynthEnvelopes();
  void Delete(int index);
  void DeleteSelected() { Delete(fSelIndex); }
  TEnvelope& GetEnvelope(int index) const;
  // Unchecked access for the audio thread.
  TEnvelope& operator[](int index) const { return *Env[static_cast<size_t>(index)]; }

  // Clipboard.
  void CopyEnvelope();
  bool CanPaste() const;
  void PasteEnvelope();
  const TEnvelope* Clipboard() const { return fCopedEnv.get(); }

  // The selected envelope back to the defaults of its type.
  void ResetEnvelope();

  // Takes List's tempo and the contents of its envelopes (type, flags, nodes,
  // key nodes), recomputing every runtime table. An empty list first gets one
  // envelope per envelope of List (same type and name). Names, ranges, zoom
  // and scroll stay. When this list already holds its envelopes nothing is
  // allocated, so a voice can take a snapshot into a list it prepared before.
  void CopyFrom(const TEnvList& List);

  int Count() const { return fCount; }
  float SampleRate() const { return fSampleRate; }
  int SelIndex() const { return fSelIndex; }
  void SetSelIndex(int v);  // fires OnChange on a change; no range check
  TEnvelope* SelEnvelope() const;  // null when SelIndex is outside the list
  TEnvEditMode EditMode() const { return fEditMode; }
  void SetEditMode(TEnvEditMode v) { fEditMode = v; }
  double Tempo() const { return fTempo; }
  // 0 is refused ("Invalid tempo value (0)"); a new tempo recomputes every
  // runtime table.
  void SetTempo(double v);
  const TNotify& OnChange() const { return fOnChange; }
  void SetOnChange(TNotify handler) { fOnChange = std::move(handler); }

  std::array<std::unique_ptr<TEnvelope>, kMaxEnvelopes> Env;

 private:
  void CheckIndex(int index) const;

  int fCount = 0;
  float fSampleRate;
  std::unique_ptr<TEnvelope> fCopedEnv;
  int fSelIndex = 0;
  TEnvEditMode fEditMode = emEnv;
  TNotify fOnChange;
  double fTempo = 120.0;
};

}  // namespace kelvane
