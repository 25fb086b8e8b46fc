#pragma once
// Binary forms of envelopes.
//
// Envelope record: node count n (1 byte), type (1 byte), flags (1 byte: bit 0
// Used, 1 Visible, 2 Selected, 3 TempoSync, 4 InfLoop, 5 Snaped), n nodes of
// 40 bytes, key-node count m (1 byte), m key nodes of 32 bytes.
// List stream: magic A4 "KVE", version 10 (16 bits), envelope count (1 byte),
// the records in slot order. Numbers little-endian; padding written as 0.
//
// Readers check everything before they change an envelope: a node count above
// 40, a key-node count above 32, an unknown type or a record cut short raise
// EReadPreset (kReasonCorrupted) or EStreamError and leave the target as it was.

#include <cstdint>

#include "core/stream.h"
#include "model/env_list.h"
#include "model/envelope.h"

namespace kelvane {

inline constexpr uint8_t kEnvListMagic[4] = {0xA4, 'K', 'V', 'E'};
inline constexpr uint16_t kEnvListVersion = 10;

// One envelope record, as read, before it is applied to an envelope.
struct TEnvRecord {
  int Count = 0;
  uint8_t Type = etBipolar;
  uint8_t Flags = 0;
  TEnvNodes Nodes{};
  int KsCount = 0;
  TKSNodes KsNodes{};
};

void SaveEnvelopeToStream(const TEnvelope& env, TStream& stream);
TEnvRecord ReadEnvRecord(TStream& stream);
// FromSlot true keeps the envelope's own type and flags; false takes them
// from the record. Every enLast node of an etBipolar envelope gets level 0;
// runtime table and key scaling are recomputed.
void ApplyEnvRecord(TEnvelope& env, const TEnvRecord& record, bool fromSlot);
void LoadEnvelopeFromStream(TEnvelope& env, TStream& stream, bool fromSlot);

void SaveEnvListToStream(const TEnvList& list, TStream& stream);
// A wrong magic or version is an internal error ("Assertion failure"). The
// records load into the existing envelopes 0..k-1 (the list is not resized);
// k above the list's count is refused. Nothing is loaded unless all records read.
void LoadEnvListFromStream(TEnvList& list, TStream& stream);

}  // namespace kelvane
