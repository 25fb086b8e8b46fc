/*
 * Keeps an envelope's editable nodes and key nodes in fixed tables and derives from them what the
 * voices read: Rtn, one runtime entry per node, and KS, one key-scaling factor per MIDI note. Each
 * node edit refreshes the runtime entry of that index through UpdateRtnNode. Each key-node edit
 * rebuilds all of KS through UpdateKeyScaling. Both end in DoChange, which calls OnChange.
 * LoadTables and Assign replace whole tables and recompute both, and levels are scaled for one key
 * only when UpdateRtnNote is called after the runtime table is built.
 */
#include "model/envelope.h"

#include <cmath>
#include <cstdio>

#include "model/env_list.h"
#include "model/slope_curve.h"

namespace kelvane {

namespace {

// Fills a 128-byte buffer, so a longer message is cut to 127 characters.
std::string Format(const char* pattern, int value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

[[noreturn]] void IndexError(int index) {
  throw EEnvListError(Format("List index out of bounds (%d)", index));
}

[[noreturn]] void NodeLimitError(int limit) {
  throw EEnvListError(Format("Can't add node. Max node limit is %d", limit));
}

// Slope keeps its default 0.
TEnvNode MakeNode(TNodeType type, double value, double time, double absTime) {
  TEnvNode n;
  n.NodeType = type;
  n.Value = value;
  n.Time = time;
  n.AbsTime = absTime;
  return n;
}

// Every key node made here has factor 1.0 and slope 0.
TKSNode MakeKsNode(TKSNodeType type, int pitch) {
  TKSNode n;
  n.NType = type;
  n.Value = 1.0;
  n.Pitch = pitch;
  return n;
}

}  // namespace

// Without an owner the sample rate is 44100 and Tempo() answers 120; the rate is read once, here.
TEnvelope::TEnvelope(TEnvList* aOwner, TEnvType aEnvType)
    : fOwner(aOwner), fEnvType(aEnvType), fSampleRate(aOwner ? aOwner->SampleRate() : 44100.0f) {}

// AbsTime is the running sum of Time, so the bipolar nodes lie at 0, 100, 1100 and 1600 ms, rising
// from 0 to 1, holding through sustain and falling back to 0. Unipolar stays at level 0 and any
// other type at level 1. The three key nodes at notes 0, 63 and 127 all have factor 1, so KS comes
// out 1.0 for every note. The name is the same for every type.
void TEnvelope::FillDefault(TEnvelope& env) {
  TEnvNode nodes[4];
  int count = 0;
  switch (env.fEnvType) {
    case etBipolar:
      nodes[0] = MakeNode(enNormal, 0, 0, 0);
      nodes[1] = MakeNode(enNormal, 1, 100, 100);
      nodes[2] = MakeNode(enSustain, 1, 1000, 1100);
      nodes[3] = MakeNode(enLast, 0, 500, 1600);
      count = 4;
      break;
    case etUnipolar:
      nodes[0] = MakeNode(enNormal, 0, 0, 0);
      nodes[1] = MakeNode(enSustain, 0, 1000, 1000);
      nodes[2] = MakeNode(enLast, 0, 500, 1500);
      count = 3;
      break;
    default:
      nodes[0] = MakeNode(enNormal, 1, 0, 0);
      nodes[1] = MakeNode(enSustain, 1, 1000, 1000);
      nodes[2] = MakeNode(enLast, 1, 500, 1500);
      count = 3;
      break;
  }
  const TKSNode ks[3] = {MakeKsNode(knFirst, 0), MakeKsNode(knNormal, 63), MakeKsNode(knLast, 127)};
  env.fName = "Amplitude#1";
  env.fNodeIndex = 0;
  env.LoadTables(count, nodes, 3, ks);
}

// ---------------------------------------------------------------- checks

void TEnvelope::CheckIndex(int index) const {
  // Valid indexes are 0..Count-1; anything else raises EEnvListError.
  if (index < 0 || index >= fCount) IndexError(index);
}

void TEnvelope::CheckKsIndex(int index) const {
  if (index < 0 || index >= fKsCount) IndexError(index);
}

double TEnvelope::Tempo() const { return fOwner ? fOwner->Tempo() : 120.0; }

// ---------------------------------------------------------------- nodes

void TEnvelope::AddNode(const TEnvNode& aNode) {
  // A full table is refused before anything is written; only the new runtime entry is computed.
  if (fCount >= kMaxEnvNodes) NodeLimitError(kMaxEnvNodes);
  fNodes[static_cast<size_t>(fCount)] = aNode;
  ++fCount;
  UpdateRtnNode(fCount - 1);
}

void TEnvelope::InsertNode(int index, const TEnvNode& aNode) {
  // The index must name an existing node, so an empty envelope refuses every insert and appending
  // goes through AddNode.
  CheckIndex(index);
  if (fCount >= kMaxEnvNodes) NodeLimitError(kMaxEnvNodes);
  // Runtime entries move with their nodes, so only the inserted index needs recomputing; slot
  // fCount lies inside the table because of the limit check.
  for (int i = fCount; i > index; --i) {
    fNodes[static_cast<size_t>(i)] = fNodes[static_cast<size_t>(i - 1)];
    Rtn[static_cast<size_t>(i)] = Rtn[static_cast<size_t>(i - 1)];
  }
  fNodes[static_cast<size_t>(index)] = aNode;
  ++fCount;
  UpdateRtnNode(index);
}

void TEnvelope::DeleteNode(int index) {
  CheckIndex(index);
  TNodeType t = fNodes[static_cast<size_t>(index)].NodeType;
  // Only enNormal and enLoop nodes can go; first, sustain and last nodes stay, whatever the index.
  if (t != enNormal && t != enLoop) throw EEnvelopeError("Unable delete root node!");
  for (int i = index; i < fCount - 1; ++i) {
    fNodes[static_cast<size_t>(i)] = fNodes[static_cast<size_t>(i + 1)];
    Rtn[static_cast<size_t>(i)] = Rtn[static_cast<size_t>(i + 1)];
  }
  --fCount;
  // The freed slot holds nothing stale.
  fNodes[static_cast<size_t>(fCount)] = TEnvNode{};
  Rtn[static_cast<size_t>(fCount)] = TRTENode{};
}

TEnvNode TEnvelope::GetNode(int index) const {
  CheckIndex(index);
  return fNodes[static_cast<size_t>(index)];
}

void TEnvelope::SetNode(int index, const TEnvNode& value) {
  CheckIndex(index);
  // UpdateRtnNode rounds the stored Time to whole milliseconds, so GetNode may then return another
  // Time than was set, e.g. 12.6 becomes 13.
  fNodes[static_cast<size_t>(index)] = value;
  UpdateRtnNode(index);
}

void TEnvelope::ResetSlope(int index) {
  CheckIndex(index);
  fNodes[static_cast<size_t>(index)].Slope = 0.0;
  UpdateRtnNode(index);
}

// ---------------------------------------------------------------- key nodes

void TEnvelope::AddKsNode(const TKSNode& aNode) {
  // The new key node goes after the last one whatever its pitch; UpdateKeyScaling reads key nodes
  // in table order.
  if (fKsCount >= kMaxKsNodes) NodeLimitError(kMaxKsNodes);
  fKsNodes[static_cast<size_t>(fKsCount)] = aNode;
  ++fKsCount;
  UpdateKeyScaling();
}

void TEnvelope::InsertKsNode(int index, const TKSNode& aNode) {
  CheckKsIndex(index);
  if (fKsCount >= kMaxKsNodes) NodeLimitError(kMaxKsNodes);
  for (int i = fKsCount; i > index; --i) fKsNodes[static_cast<size_t>(i)] = fKsNodes[static_cast<size_t>(i - 1)];
  fKsNodes[static_cast<size_t>(index)] = aNode;
  ++fKsCount;
  UpdateKeyScaling();
}

void TEnvelope::DeleteKsNode(int index) {
  CheckKsIndex(index);
  // Only knNormal key nodes can be deleted; the first and last ones stay.
  if (fKsNodes[static_cast<size_t>(index)].NType != knNormal) throw EEnvelopeError("Unable delete root node!");
  for (int i = index; i < fKsCount - 1; ++i) fKsNodes[static_cast<size_t>(i)] = fKsNodes[static_cast<size_t>(i + 1)];
  --fKsCount;
  fKsNodes[static_cast<size_t>(fKsCount)] = TKSNode{};
}

TKSNode TEnvelope::GetKsNode(int index) const {
  CheckKsIndex(index);
  return fKsNodes[static_cast<size_t>(index)];
}

void TEnvelope::SetKsNode(int index, const TKSNode& value) {
  CheckKsIndex(index);
  fKsNodes[static_cast<size_t>(index)] = value;
  UpdateKeyScaling();
}

void TEnvelope::ResetKsSlope(int index) {
  CheckKsIndex(index);
  fKsNodes[static_cast<size_t>(index)].Slope = 0.0;
  UpdateKeyScaling();
}

// ---------------------------------------------------------------- runtime

void TEnvelope::UpdateRtnNode(int index) {
  // Indexes outside the table are ignored rather than raising; indexes at or past Count are still
  // computed.
  if (index < 0 || index >= kMaxEnvNodes) return;
  TEnvNode& node = fNodes[static_cast<size_t>(index)];
  TRTENode& r = Rtn[static_cast<size_t>(index)];
  r.NType = node.NodeType;
  r.Value = node.Value;
  r.Slope = SlopeExponent(node.Slope);
  // The stored node itself is rounded to whole milliseconds (nearest, under the current rounding
  // mode).
  node.Time = std::nearbyint(node.Time);
  double samples;
  // With tempo sync a Time unit equals one millisecond at 120 BPM and scales inversely with tempo:
  // 100 units at 44100 Hz give 4410 samples at 120 BPM and 8820 at 60 BPM; without sync 100 ms
  // give 4410 samples at any tempo.
  if (fTempoSync)
    samples = node.Time * static_cast<double>(fSampleRate) * 0.12 / Tempo();
  else
    samples = node.Time * static_cast<double>(fSampleRate) * 0.001;
  // At least one sample; a damaged time (NaN) also becomes one sample.
  r.Time = samples >= 1.0 ? samples : 1.0;
  // Fires once per node, so UpdateRtn fires OnChange Count times.
  DoChange();
}

void TEnvelope::UpdateRtn() {
  // Levels come back unscaled from the nodes, so a note's key-scaling factor has to be applied
  // again through UpdateRtnNote.
  for (int i = 0; i < fCount; ++i) UpdateRtnNode(i);
}

void TEnvelope::UpdateKeyScaling() {
  // The key nodes a valid envelope holds; anything else is read as zeros
  // within the table and never past it.
  auto ks = [this](int i) -> const TKSNode& {
    static const TKSNode kZero{};
    return (i >= 0 && i < kMaxKsNodes) ? fKsNodes[static_cast<size_t>(i)] : kZero;
  };
  // left and right bound the current key segment, starting with key nodes 0 and 1.
  int j = 0;
  const TKSNode* left = &ks(0);
  const TKSNode* right = &ks(1);
  for (int n = 0; n < kKeyCount; ++n) {
    // The segment moves on only when the note equals the right node's pitch, so key nodes are read
    // as ascending pitches; at note 127 it never moves, so a last node at 127 ends the table with
    // its own factor, and j + 2 keeps right inside the table.
    if (n == right->Pitch && n < 127 && j + 2 < kMaxKsNodes) {
      ++j;
      left = &ks(j);
      right = &ks(j + 1);
    }
    double entry;
    // A flat segment takes the right level as is, with no curve and without the 0..1 clamp below;
    // the default key nodes all give 1.0 this way.
    if (left->Value == right->Value) {
      entry = right->Value;
    } else {
      double span = static_cast<double>(right->Pitch) - static_cast<double>(left->Pitch);
      // Two key nodes on one pitch give t = 1, the right level; with left at pitch 0 and right at
      // 63, note 21 gives t = 1/3.
      double t = span != 0.0 ? (n - static_cast<double>(left->Pitch)) / span : 1.0;
      if (t < 0.0) t = 0.0;
      if (t > 1.0) t = 1.0;
      double b = SlopeExponent(right->Slope);
      double y = SlopeCurveSingle(t, b);
      entry = left->Value + y * (right->Value - left->Value);
      // A damaged key node (NaN or infinite level) must not leave a bad factor.
      if (!std::isfinite(y) || !std::isfinite(entry)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Error y=%.6f", y);
        // Raised mid-loop: entries below n already hold new values and no OnChange fires.
        throw EEnvelopeError(buf);
      }
      if (entry < 0.0) entry = 0.0;
      if (entry > 1.0) entry = 1.0;
    }
    KS[static_cast<size_t>(n)] = entry;
  }
  DoChange();
}

void TEnvelope::UpdateRtnNote(int Note) {
  // Notes outside 0..127 use the nearest end of the table.
  if (Note < 0) Note = 0;
  if (Note > 127) Note = 127;
  const double k = KS[static_cast<size_t>(Note)];
  // Scales from the stored levels, not the current runtime ones, so repeated calls do not
  // compound; times and slopes are untouched. Node level 0.8 with KS[60] = 0.5 gives a runtime
  // level of 0.4 for note 60.
  for (int i = 0; i < fCount; ++i)
    Rtn[static_cast<size_t>(i)].Value = fNodes[static_cast<size_t>(i)].Value * k;
}

// ---------------------------------------------------------------- whole tables

void TEnvelope::LoadTables(int aCount, const TEnvNode* aNodes, int aKsCount, const TKSNode* aKsNodes) {
  // Both counts are checked before anything is overwritten, so a refused load leaves the envelope
  // as it was.
  if (aCount < 0 || aCount > kMaxEnvNodes) NodeLimitError(kMaxEnvNodes);
  if (aKsCount < 0 || aKsCount > kMaxKsNodes) NodeLimitError(kMaxKsNodes);
  // The sources may be this envelope's own tables.
  for (int i = 0; i < kMaxEnvNodes; ++i) {
    // Slots past aCount are cleared, so no node of the previous contents survives.
    TEnvNode& n = fNodes[static_cast<size_t>(i)];
    if (i < aCount) {
      n = aNodes[i];
      // The bipolar rule reads fEnvType, so a new type has to be set before this call.
      if (fEnvType == etBipolar && n.NodeType == enLast) n.Value = 0.0;
    } else {
      n = TEnvNode{};
    }
  }
  for (int i = 0; i < kMaxKsNodes; ++i) fKsNodes[static_cast<size_t>(i)] = i < aKsCount ? aKsNodes[i] : TKSNode{};
  // Clears runtime entries past the new count; UpdateRtn below covers only 0..aCount-1.
  Rtn.fill(TRTENode{});
  fCount = aCount;
  fKsCount = aKsCount;
  UpdateRtn();
  UpdateKeyScaling();
}

void TEnvelope::Assign(const TEnvelope* Env) {
  if (!Env || Env == this) return;
  // An etFree envelope takes any type's nodes and stays etFree, since the type is not copied.
  if (Env->fEnvType != fEnvType && fEnvType != etFree) return;
  fCount = Env->fCount;
  fKsCount = Env->fKsCount;
  // Name, range, flags other than TempoSync, zoom and scroll stay; the bipolar enLast rule of
  // LoadTables is not applied here.
  fNodes = Env->fNodes;
  fKsNodes = Env->fKsNodes;
  fNodeIndex = Env->fNodeIndex;
  // TempoSync is taken before UpdateRtn so segment lengths follow the source's mode, with this
  // envelope's own sample rate and tempo.
  fTempoSync = Env->fTempoSync;
  UpdateRtn();
  UpdateKeyScaling();
}

uint8_t TEnvelope::Flags() const {
  uint8_t f = 0;
  if (fUsed) f |= efUsed;
  if (fVisible) f |= efVisible;
  if (fSelected) f |= efSelected;
  if (fTempoSync) f |= efTempoSync;
  if (fInfLoop) f |= efInfLoop;
  if (fSnaped) f |= efSnaped;
  return f;
}

// Nothing is recomputed here, so a changed TempoSync bit reaches the runtime table only at the
// next UpdateRtn, as LoadTables does after ApplyEnvRecord sets the flags.
void TEnvelope::SetFlags(uint8_t flags) {
  fUsed = (flags & efUsed) != 0;
  fVisible = (flags & efVisible) != 0;
  fSelected = (flags & efSelected) != 0;
  fTempoSync = (flags & efTempoSync) != 0;
  fInfLoop = (flags & efInfLoop) != 0;
  fSnaped = (flags & efSnaped) != 0;
}

// ---------------------------------------------------------------- properties

void TEnvelope::DoChange() {
  if (fOnChange) fOnChange(*this);
}

void TEnvelope::SetUsed(bool v) {
  fUsed = v;
  DoChange();
}

void TEnvelope::SetTempoSync(bool v) {
  if (v == fTempoSync) return;
  fTempoSync = v;
  // UpdateRtn fires OnChange once per node.
  UpdateRtn();
}

void TEnvelope::SetInfLoop(bool v) {
  if (v == fInfLoop) return;
  fInfLoop = v;
  DoChange();
}

void TEnvelope::SetSnaped(bool v) {
  if (v == fSnaped) return;
  fSnaped = v;
  DoChange();
}

bool TEnvelope::Looped() const {
  // With Count 0 or 1 the loop runs no times and the answer is false.
  for (int i = 0; i < fCount - 1; ++i)
    if (fNodes[static_cast<size_t>(i)].NodeType == enLoop) return true;
  return false;
}

}  // namespace kelvane
