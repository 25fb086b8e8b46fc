/*
 * Manages a fixed-capacity list of owned envelopes, with a selection index, a clipboard envelope
 * and a tempo shared by the list. Add creates an envelope with defaults, names it, appends it and
 * selects it. OnChange fires only when the selection index actually changes. The envelope at index
 * 0 cannot be deleted. The clipboard copy fCopedEnv is held apart from the list and applied with
 * Assign to the selected envelope.
 */
#include "model/env_list.h"

#include <cstdio>

namespace kelvane {

// AddSynthEnvelopes adds these in table order, so "Amplitude Value" lands at index 0, which Delete
// refuses to remove.
const TEnvInit kSynthEnvelopes[kSynthEnvCount] = {
    {etBipolar, "Amplitude Value", 1},   {etFree, "Amplitude Random", 1},  {etUnipolar, "Pan", 1},
    {etFree, "Pan Random", 1},           {etUnipolar, "Pitch", 24},        {etFree, "Pitch Random", 1},
    {etFree, "Duration Value", 1},       {etFree, "Duration Random", 1},   {etFree, "Interonset", 1},
    {etFree, "Interonset Random", 1},    {etFree, "Offset", 1},            {etFree, "Offset Random", 1},
    {etFree, "Shape", 1},                {etFree, "Shape Random", 1},      {etFree, "Distortion", 1},
    {etFree, "Distortion Random", 1},    {etFree, "Filter Cutoff", 1},     {etFree, "Filter Resonance", 1},
};

namespace {

// Text longer than 127 characters is truncated.
std::string Format(const char* pattern, int value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

}  // namespace

TEnvList::TEnvList(float SampleRate) : fSampleRate(SampleRate) {}

TEnvList::~TEnvList() {
  Clear();
  fCopedEnv.reset();
}

void TEnvList::Clear() {
  // Every slot is released, not just the first fCount. fSelIndex is left as is; SelEnvelope treats
  // an out-of-range index as no selection.
  for (auto& e : Env) e.reset();
  fCount = 0;
}

void TEnvList::CheckIndex(int index) const {
  if (index < 0 || index >= fCount) throw EEnvListError(Format("List index out of bounds (%d)", index));
}

TEnvelope& TEnvList::Add(TEnvType EnvType, const std::string& EnvName, bool AsNumber) {
  if (fCount >= kMaxEnvelopes)
    throw EEnvListError(Format("Can't add envelope. Max envelope limit is %d", kMaxEnvelopes));
  auto env = std::make_unique<TEnvelope>(this, EnvType);
  TEnvelope::FillDefault(*env);
  env->SetVisible(true);
  env->SetSelected(true);
  if (AsNumber) {
    // Counts the envelopes already in the list whose name up to its "#"
    // equals EnvName.
    int n = 1;
    // With "Pitch#1", "Pitch#2" and "Pitcher#1" in the list, adding "Pitch" counts two matches and
    // names the new envelope "Pitch#3".
    for (int i = 0; i < fCount; ++i) {
      const std::string& name = Env[static_cast<size_t>(i)]->Name();
      size_t hash = name.find('#');
      if (hash != std::string::npos && name.compare(0, hash, EnvName) == 0 && hash == EnvName.size()) ++n;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%d", n);
    env->SetName(EnvName + buf);
  } else {
    env->SetName(EnvName);
  }
  // The reference is taken before the move; moving the unique_ptr does not move the envelope, so
  // the reference stays valid.
  TEnvelope& result = *env;
  Env[static_cast<size_t>(fCount)] = std::move(env);
  ++fCount;
  SetSelIndex(fCount - 1);
  return result;
}

TEnvelope& TEnvList::Add(const TEnvInit& EnvInit, bool AsNumber) {
  TEnvelope& env = Add(EnvInit.EnvType, EnvInit.EnvName ? EnvInit.EnvName : "", AsNumber);
  env.SetRange(EnvInit.Range);
  return env;
}

void TEnvList::AddSynthEnvelopes() {
  for (const TEnvInit& init : kSynthEnvelopes) Add(init, false);
  // Each Add selected the newest envelope; the selection returns to the first.
  SetSelIndex(0);
}

void TEnvList::Delete(int index) {
  CheckIndex(index);
  // Checked after CheckIndex, so an empty list raises the index error instead.
  if (index == 0) throw EEnvelopeError("Unable delete main envelope!");
  for (int i = index; i < fCount - 1; ++i) Env[static_cast<size_t>(i)] = std::move(Env[static_cast<size_t>(i + 1)]);
  Env[static_cast<size_t>(fCount - 1)].reset();
  --fCount;
  // The selection steps back one whatever index was removed: with index 5 selected, deleting index
  // 2 selects 4.
  SetSelIndex(fSelIndex - 1);
}

TEnvelope& TEnvList::GetEnvelope(int index) const {
  CheckIndex(index);
  return *Env[static_cast<size_t>(index)];
}

TEnvelope* TEnvList::SelEnvelope() const {
  if (fSelIndex < 0 || fSelIndex >= fCount) return nullptr;
  return Env[static_cast<size_t>(fSelIndex)].get();
}

// The equality test keeps OnChange from firing when the index does not change.
void TEnvList::SetSelIndex(int v) {
  if (v == fSelIndex) return;
  fSelIndex = v;
  if (fOnChange) fOnChange(*this);
}

void TEnvList::CopyEnvelope() {
  TEnvelope* sel = SelEnvelope();
  if (!sel) return;
  fCopedEnv.reset();
  // The clipboard envelope takes the selected envelope's type and is owned here, apart from the
  // list.
  fCopedEnv = std::make_unique<TEnvelope>(this, sel->EnvType());
  fCopedEnv->Assign(sel);
}

bool TEnvList::CanPaste() const {
  TEnvelope* sel = SelEnvelope();
  if (!fCopedEnv || !sel) return false;
  // Pasting is allowed between envelopes of the same type, or onto an etFree envelope.
  return fCopedEnv->EnvType() == sel->EnvType() || sel->EnvType() == etFree;
}

void TEnvList::PasteEnvelope() {
  TEnvelope* sel = SelEnvelope();
  if (!fCopedEnv || !sel) return;
  // Does not consult CanPaste, so the type check is up to the caller.
  sel->Assign(fCopedEnv.get());
  sel->DoChange();
}

void TEnvList::ResetEnvelope() {
  TEnvelope* sel = SelEnvelope();
  if (!sel) return;
  // FillDefault also renames; the name stays.
  std::string name = sel->Name();
  TEnvelope::FillDefault(*sel);
  sel->SetName(name);
  // The node index goes back to 0, along with the defaults.
  sel->SetNodeIndex(0);
  sel->DoChange();
}

void TEnvList::CopyFrom(const TEnvList& List) {
  if (&List == this) return;
  fTempo = List.fTempo;
  // Only an empty list is first filled with envelopes of matching type and name; each Add also
  // moves the selection. Otherwise envelopes are copied pairwise: a list of 3 copied from one of 5
  // updates only its first 3.
  if (fCount == 0)
    for (int i = 0; i < List.fCount; ++i) {
      const TEnvelope& src = *List.Env[static_cast<size_t>(i)];
      Add(src.EnvType(), src.Name(), false);
    }
  int n = List.fCount < fCount ? List.fCount : fCount;
  for (int i = 0; i < n; ++i) {
    const TEnvelope& src = *List.Env[static_cast<size_t>(i)];
    TEnvelope& dst = *Env[static_cast<size_t>(i)];
    dst.SetEnvType(src.EnvType());
    dst.SetFlags(src.Flags());
    dst.LoadTables(src.Count(), src.Nodes().data(), src.KsCount(), src.KsNodes().data());
  }
}

void TEnvList::SetTempo(double v) {
  if (v == fTempo) return;
  // Zero raises EEnvelopeError before anything changes.
  if (v == 0.0) throw EEnvelopeError("Invalid tempo value (0)");
  fTempo = v;
  // Every envelope recomputes with the new tempo.
  for (int i = 0; i < fCount; ++i) Env[static_cast<size_t>(i)]->UpdateRtn();
}

}  // namespace kelvane
