#pragma once
// A multi-node envelope: up to 40 editable nodes (level, duration, curve), a
// key-scaling curve of up to 32 key nodes, and the runtime table the voices
// read (levels scaled for a note, segment lengths in samples, curve exponents).
//
// All tables are fixed-size arrays, so an envelope can be copied into an
// existing one without allocating (see TEnvList::CopyFrom).

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/errors.h"

namespace kelvane {

class TEnvList;

enum TNodeType : uint8_t { enOff = 0, enNormal = 1, enFirst = 2, enLoop = 3, enSustain = 4, enLast = 5 };
enum TKSNodeType : uint8_t { knFirst = 0, knNormal = 1, knLast = 2 };
enum TEnvType : uint8_t { etBipolar = 0, etUnipolar = 1, etFree = 2 };
enum TEnvEditMode : uint8_t { emEnv = 0, emKS = 1 };
enum TEnvStage : uint8_t { esStart = 0, esSustain = 1, esRelease = 2, esEnd = 3 };

inline constexpr int kMaxEnvNodes = 40;
inline constexpr int kMaxKsNodes = 32;
inline constexpr int kKeyCount = 128;

// One editable node. The layout (40 bytes, padding included) is also the
// stored record.
struct TEnvNode {
  TNodeType NodeType = enOff;
  uint8_t Pad[7] = {0, 0, 0, 0, 0, 0, 0};
  double Value = 0.0;    // level
  double Time = 0.0;     // ms from the previous node
  double AbsTime = 0.0;  // ms from the start (kept by the editor and the readers)
  double Slope = 0.0;    // curve of the segment ending here, -300..300
};
static_assert(sizeof(TEnvNode) == 40);

// One key-scaling node (32 bytes, the stored record).
struct TKSNode {
  TKSNodeType NType = knFirst;
  uint8_t Pad[7] = {0, 0, 0, 0, 0, 0, 0};
  double Value = 0.0;  // factor 0..1
  int32_t Pitch = 0;   // MIDI note
  uint8_t Pad2[4] = {0, 0, 0, 0};
  double Slope = 0.0;
};
static_assert(sizeof(TKSNode) == 32);

// One runtime entry, derived from the node of the same index.
struct TRTENode {
  TNodeType NType = enOff;
  double Value = 0.0;  // level, times the note's key-scaling factor after UpdateRtnNote
  double Time = 0.0;   // segment length in samples, >= 1
  double Slope = 0.0;  // curve exponent e^(Slope * 0.01)
};

using TEnvNodes = std::array<TEnvNode, kMaxEnvNodes>;
using TKSNodes = std::array<TKSNode, kMaxKsNodes>;
using TRTENodes = std::array<TRTENode, kMaxEnvNodes>;
using TKeyScaling = std::array<double, kKeyCount>;

struct TEnvInit {
  TEnvType EnvType;
  const char* EnvName;
  double Range;
};

// Flag bits of the stored envelope record.
enum : uint8_t {
  efUsed = 1 << 0,
  efVisible = 1 << 1,
  efSelected = 1 << 2,
  efTempoSync = 1 << 3,
  efInfLoop = 1 << 4,
  efSnaped = 1 << 5,
};

// Errors of the envelope model. EEnvListError covers the list errors (limits
// and indexes); EEnvelopeError the others.
class EEnvelopeError : public EKelvaneError {
 public:
  using EKelvaneError::EKelvaneError;
};
class EEnvListError : public EEnvelopeError {
 public:
  using EEnvelopeError::EEnvelopeError;
};

class TEnvelope {
 public:
  using TNotify = std::function<void(TEnvelope& Sender)>;

  TEnvelope(TEnvList* aOwner, TEnvType aEnvType);
  TEnvelope(const TEnvelope&) = delete;
  TEnvelope& operator=(const TEnvelope&) = delete;

  // The default contents of a fresh envelope of its type (nodes, key nodes,
  // name "Amplitude#1", NodeIndex 0), runtime table and key scaling computed.
  static void FillDefault(TEnvelope& env);

  // Nodes.
  void AddNode(const TEnvNode& aNode);
  void InsertNode(int index, const TEnvNode& aNode);
  void DeleteNode(int index);
  TEnvNode GetNode(int index) const;
  void SetNode(int index, const TEnvNode& value);
  void ResetSlope(int index);
  // Unchecked read for the audio thread (index < kMaxEnvNodes).
  const TEnvNode& NodeAt(int index) const { return fNodes[static_cast<size_t>(index)]; }

  // Key nodes.
  void AddKsNode(const TKSNode& aNode);
  void InsertKsNode(int index, const TKSNode& aNode);
  void DeleteKsNode(int index);
  TKSNode GetKsNode(int index) const;
  void SetKsNode(int index, const TKSNode& value);
  void ResetKsSlope(int index);

  // Runtime table.
  void UpdateRtnNode(int index);
  void UpdateRtn();
  void UpdateKeyScaling();
  // Scales every runtime level by the key-scaling factor of Note (0..127).
  void UpdateRtnNote(int Note);

  // Copies counts, all nodes, all key nodes, NodeIndex and TempoSync, then
  // recomputes the runtime table and key scaling. Does nothing when Env is
  // null, or when the types differ and this envelope is not etFree.
  void Assign(const TEnvelope* Env);

  // Replaces both node tables (loading and copying): counts above the limits
  // are refused before anything changes; every enLast node of an etBipolar
  // envelope gets level 0; the runtime table and key scaling are recomputed.
  void LoadTables(int aCount, const TEnvNode* aNodes, int aKsCount, const TKSNode* aKsNodes);

  // The six flags as stored (efUsed ...); SetFlags sets them without events.
  uint8_t Flags() const;
  void SetFlags(uint8_t flags);
  // Sets the type (stream loading); no event.
  void SetEnvType(TEnvType t) { fEnvType = t; }

  void DoChange();

  TEnvList* Owner() const { return fOwner; }
  double DefValue() const { return fDefValue; }
  void SetDefValue(double v) { fDefValue = v; }
  bool Used() const { return fUsed; }
  void SetUsed(bool v);  // always fires OnChange
  bool Visible() const { return fVisible; }
  void SetVisible(bool v) { fVisible = v; }
  bool Selected() const { return fSelected; }
  void SetSelected(bool v) { fSelected = v; }
  bool TempoSync() const { return fTempoSync; }
  void SetTempoSync(bool v);  // recomputes the runtime table on a change
  bool InfLoop() const { return fInfLoop; }
  void SetInfLoop(bool v);
  bool Snaped() const { return fSnaped; }
  void SetSnaped(bool v);
  int NodeIndex() const { return fNodeIndex; }
  void SetNodeIndex(int v) { fNodeIndex = v; }
  TEnvType EnvType() const { return fEnvType; }
  int Count() const { return fCount; }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& v) { fName = v; }
  float SampleRate() const { return fSampleRate; }
  int KsCount() const { return fKsCount; }
  double Zoom() const { return fZoom; }
  void SetZoom(double v) { fZoom = v; }
  double WndOffset() const { return fWndOffset; }
  void SetWndOffset(double v) { fWndOffset = v; }
  double Range() const { return fRange; }
  void SetRange(double v) { fRange = v; }
  const TNotify& OnChange() const { return fOnChange; }
  void SetOnChange(TNotify handler) { fOnChange = std::move(handler); }
  // True when one of the nodes 0..Count-2 is an enLoop node.
  bool Looped() const;
  // The node and key-node tables (all slots; Count/KsCount are in use).
  const TEnvNodes& Nodes() const { return fNodes; }
  const TKSNodes& KsNodes() const { return fKsNodes; }

  TRTENodes Rtn{};
  TKeyScaling KS{};

 private:
  friend class TEnvList;
  void CheckIndex(int index) const;
  void CheckKsIndex(int index) const;
  double Tempo() const;

  TEnvList* fOwner;
  double fDefValue = 0.0;
  bool fUsed = false;
  bool fVisible = false;
  bool fSelected = false;
  bool fTempoSync = false;
  bool fInfLoop = false;
  bool fSnaped = false;
  int fNodeIndex = -1;
  TEnvType fEnvType;
  int fCount = 0;
  std::string fName;
  TEnvNodes fNodes{};
  float fSampleRate;
  int fKsCount = 0;
  TKSNodes fKsNodes{};
  double fZoom = 1.0;
  double fWndOffset = 0.0;
  double fRange = 1.0;
  TNotify fOnChange;
};

}  // namespace kelvane
