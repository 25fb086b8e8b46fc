/*
 * Serialises envelopes as little-endian binary. Each envelope is a byte each for node count, type
 * and flags, then the 40-byte node records, a key-node count byte and the 32-byte key-node
 * records. A list puts magic, version and a count byte in front. Reading always fills a TEnvRecord
 * first, and only ApplyEnvRecord touches an envelope, through LoadTables. LoadEnvListFromStream
 * parses every record before applying any, so an error raised while parsing leaves every envelope
 * unchanged.
 */
#include "model/envelope_stream.h"

#include <cstring>
#include <vector>

#include "model/preset_format.h"

namespace kelvane {

namespace {

// Writes the double's bit pattern low byte first, whatever the host's byte order.
void PutDouble(uint8_t* at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double GetDouble(const uint8_t* at) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(at[i]) << (8 * i);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

void PutInt32(uint8_t* at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Assembled unsigned and then cast, so bytes FF FF FF FF read as -1.
int32_t GetInt32(const uint8_t* at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(at[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

void WriteNode(TStream& stream, const TEnvNode& node) {
  // Offsets follow TEnvNode: type at 0, zeroed padding 1..7, then Value, Time, AbsTime and Slope
  // at 8, 16, 24 and 32.
  uint8_t raw[40] = {};
  raw[0] = node.NodeType;
  PutDouble(raw + 8, node.Value);
  PutDouble(raw + 16, node.Time);
  PutDouble(raw + 24, node.AbsTime);
  PutDouble(raw + 32, node.Slope);
  stream.WriteBuffer(raw, 40);
}

TEnvNode ReadNode(TStream& stream) {
  uint8_t raw[40];
  stream.ReadBuffer(raw, 40);
  TEnvNode node;
  // The type byte is taken as is, without a range check.
  node.NodeType = static_cast<TNodeType>(raw[0]);
  node.Value = GetDouble(raw + 8);
  node.Time = GetDouble(raw + 16);
  node.AbsTime = GetDouble(raw + 24);
  node.Slope = GetDouble(raw + 32);
  return node;
}

void WriteKsNode(TStream& stream, const TKSNode& node) {
  // Pitch sits at 16, with padding 20..23 left zero.
  uint8_t raw[32] = {};
  raw[0] = node.NType;
  PutDouble(raw + 8, node.Value);
  PutInt32(raw + 16, node.Pitch);
  PutDouble(raw + 24, node.Slope);
  stream.WriteBuffer(raw, 32);
}

TKSNode ReadKsNode(TStream& stream) {
  uint8_t raw[32];
  stream.ReadBuffer(raw, 32);
  TKSNode node;
  node.NType = static_cast<TKSNodeType>(raw[0]);
  node.Value = GetDouble(raw + 8);
  node.Pitch = GetInt32(raw + 16);
  node.Slope = GetDouble(raw + 24);
  return node;
}

}  // namespace

void SaveEnvelopeToStream(const TEnvelope& env, TStream& stream) {
  const int count = env.Count();
  const int ksCount = env.KsCount();
  // One byte suffices, since the limits are 40 nodes and 32 key nodes.
  stream.WriteUInt8(static_cast<uint8_t>(count));
  stream.WriteUInt8(static_cast<uint8_t>(env.EnvType()));
  // Only the six defined flag bits are written.
  stream.WriteUInt8(static_cast<uint8_t>(env.Flags() & 0x3F));
  for (int i = 0; i < count; ++i) WriteNode(stream, env.Nodes()[static_cast<size_t>(i)]);
  stream.WriteUInt8(static_cast<uint8_t>(ksCount));
  for (int i = 0; i < ksCount; ++i) WriteKsNode(stream, env.KsNodes()[static_cast<size_t>(i)]);
}

TEnvRecord ReadEnvRecord(TStream& stream) {
  TEnvRecord record;
  record.Count = stream.ReadUInt8();
  record.Type = stream.ReadUInt8();
  record.Flags = stream.ReadUInt8();
  // Checked after the three header bytes and before any node is read; a count of 0 passes here.
  if (record.Count > kMaxEnvNodes || record.Type > etFree) throw EReadPreset(kReasonCorrupted);
  for (int i = 0; i < record.Count; ++i) record.Nodes[static_cast<size_t>(i)] = ReadNode(stream);
  record.KsCount = stream.ReadUInt8();
  if (record.KsCount > kMaxKsNodes) throw EReadPreset(kReasonCorrupted);
  for (int i = 0; i < record.KsCount; ++i) record.KsNodes[static_cast<size_t>(i)] = ReadKsNode(stream);
  return record;
}

// fromSlot true keeps the envelope's type and flags.
void ApplyEnvRecord(TEnvelope& env, const TEnvRecord& record, bool fromSlot) {
  if (!fromSlot) {
    // Type and flags go in before LoadTables, which uses the type for the bipolar enLast rule and
    // the TempoSync flag for segment lengths.
    env.SetEnvType(static_cast<TEnvType>(record.Type));
    env.SetFlags(record.Flags & 0x3F);
  }
  env.LoadTables(record.Count, record.Nodes.data(), record.KsCount, record.KsNodes.data());
}

void LoadEnvelopeFromStream(TEnvelope& env, TStream& stream, bool fromSlot) {
  ApplyEnvRecord(env, ReadEnvRecord(stream), fromSlot);
}

void SaveEnvListToStream(const TEnvList& list, TStream& stream) {
  stream.WriteBuffer(kEnvListMagic, 4);
  stream.WriteUInt16(kEnvListVersion);
  stream.WriteUInt8(static_cast<uint8_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) SaveEnvelopeToStream(list.GetEnvelope(i), stream);
}

void LoadEnvListFromStream(TEnvList& list, TStream& stream) {
  uint8_t magic[4];
  stream.ReadBuffer(magic, 4);
  KELVANE_ASSERT(std::memcmp(magic, kEnvListMagic, 4) == 0);
  KELVANE_ASSERT(stream.ReadUInt16() == kEnvListVersion);
  const int count = stream.ReadUInt8();
  // A shorter stream loads only the first count envelopes; the rest keep their contents.
  if (count > list.Count()) throw EReadPreset(kReasonCorrupted);
  std::vector<TEnvRecord> records;
  records.reserve(static_cast<size_t>(count));
  // All records are parsed before any is applied.
  for (int i = 0; i < count; ++i) records.push_back(ReadEnvRecord(stream));
  for (int i = 0; i < count; ++i) ApplyEnvRecord(list.GetEnvelope(i), records[static_cast<size_t>(i)], false);
}

}  // namespace kelvane
