#pragma once
// Helpers for the audio-file reader tests: files written by independent tools
// (sox, libsndfile), libsndfile's decoding as the oracle, the readers' events
// collected, and small byte-level builders for hand-made files.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "model/binary_file_reader.h"
#include "support/test_support.h"

namespace kelvane::test {

// Runs sox with the arguments; true when it succeeded.
inline bool RunSox(const std::string& args) {
  const std::string command = "sox -D -R " + args + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// sox writes a noisy chirp of 0.05 s (2205 frames at 44100 Hz) into path,
// formatted by the output options (for example "-t wavpcm -b 16 -e signed -c 2").
inline bool SoxSignal(const std::string& outputOptions, const std::string& path, double seconds = 0.05) {
  return RunSox("-n -r 44100 " + outputOptions + " \"" + path + "\" synth " + std::to_string(seconds) +
                " sine 200-9000 whitenoise sine 5000 vol 0.98");
}

struct TDecodedFile {
  bool Ok = false;
  int Channels = 0;
  int SampleRate = 0;
  int64_t Frames = 0;
  std::vector<float> Values;  // interleaved
};

// libsndfile's reading of a file, normalised floats.
inline TDecodedFile DecodeWithSndfile(const std::string& path) {
  TDecodedFile d;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return d;
  d.Channels = info.channels;
  d.SampleRate = info.samplerate;
  std::vector<float> chunk(4096 * static_cast<size_t>(info.channels));
  sf_count_t n;
  while ((n = sf_readf_float(f, chunk.data(), 4096)) > 0)
    d.Values.insert(d.Values.end(), chunk.begin(), chunk.begin() + n * info.channels);
  d.Frames = static_cast<int64_t>(d.Values.size()) / info.channels;
  sf_close(f);
  d.Ok = true;
  return d;
}

// A deterministic test signal in -1..1, including both ends.
inline std::vector<float> TestSignal(int64_t frames, int channels) {
  std::vector<float> v(static_cast<size_t>(frames * channels));
  uint32_t seed = 12345;
  for (size_t i = 0; i < v.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(seed >> 8) / 8388608.0) - 1.0;
    v[i] = static_cast<float>(0.6 * std::sin(0.01 * static_cast<double>(i)) + 0.35 * noise);
  }
  if (v.size() >= 2) {
    v[0] = 0.999f;
    v[1] = -1.0f;
  }
  return v;
}

// libsndfile writes the interleaved values with the given format.
inline bool WriteWithSndfile(const std::string& path, int format, int channels, int rate,
                             const std::vector<float>& values, SF_INSTRUMENT* instrument = nullptr) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  if (instrument && sf_command(f, SFC_SET_INSTRUMENT, instrument, sizeof(*instrument)) != SF_TRUE) {
    sf_close(f);
    return false;
  }
  const sf_count_t frames = static_cast<sf_count_t>(values.size()) / channels;
  const bool ok = sf_writef_float(f, values.data(), frames) == frames;
  sf_close(f);
  return ok;
}

// What a reader handed out.
struct TReaderEvents {
  int NewFileCount = 0;
  int EndCount = 0;
  bool OrderOk = true;  // OnNewFile first, OnEndOfFile last, channels in turn
  int32_t Frames = -1, Channels = -1, Rate = -1, Bits = -1;
  std::vector<float> Values;
  std::vector<int32_t> ChannelOf;
};

inline void Connect(TBinaryFileReader& reader, TReaderEvents& e) {
  reader.SetOnNewFile([&e](int32_t n, int32_t c, int32_t r, int32_t b) {
    if (e.NewFileCount++ != 0 || !e.Values.empty() || e.EndCount != 0) e.OrderOk = false;
    e.Frames = n;
    e.Channels = c;
    e.Rate = r;
    e.Bits = b;
  });
  reader.SetOnNextSample([&e](float v, int32_t channel) {
    if (e.NewFileCount != 1 || e.EndCount != 0) e.OrderOk = false;
    if (e.Channels > 0 && channel != static_cast<int32_t>(e.Values.size() % static_cast<size_t>(e.Channels)))
      e.OrderOk = false;
    e.Values.push_back(v);
    e.ChannelOf.push_back(channel);
  });
  reader.SetOnEndOfFile([&e] {
    if (e.NewFileCount != 1 || e.EndCount++ != 0) e.OrderOk = false;
  });
}

template <class TReader>
TReaderEvents ReadFile(const std::string& path, TReader& reader) {
  TReaderEvents e;
  Connect(reader, e);
  reader.LoadFromFile(path);
  return e;
}

template <class TReader>
TReaderEvents ReadFile(const std::string& path) {
  TReader reader;
  return ReadFile(path, reader);
}

template <class TReader>
TReaderEvents ReadBytes(const std::string& bytes, bool* valid = nullptr) {
  TReader reader;
  TReaderEvents e;
  Connect(reader, e);
  reader.LoadFromStream(std::make_unique<TMemoryStream>(bytes.data(), static_cast<int64_t>(bytes.size())),
                        "memory");
  if (valid) *valid = reader.Valid();
  return e;
}

// Index of the first value that differs (bit for bit, so -0 and NaN count),
// or -1 when both lists are equal.
inline int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int64_t>(i);
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

// Little- and big-endian byte builders.
inline void PutLE(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutBE(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void SetLE(std::string& s, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void SetBE(std::string& s, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * (bytes - 1 - i))) & 0xFF);
}
// Offset of the first chunk with that id after the 12-byte form header, or npos.
inline size_t FindChunk(const std::string& file, const std::string& id, bool bigEndian) {
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t b = static_cast<uint8_t>(file[pos + 4 + i]);
      size |= bigEndian ? b << (8 * (3 - i)) : b << (8 * i);
    }
    if (file.compare(pos, 4, id) == 0) return pos;
    pos += 8 + size + (size & 1);
  }
  return std::string::npos;
}

}  // namespace kelvane::test
