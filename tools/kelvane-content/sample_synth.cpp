/*
 * Builds the default six-second stereo sample in memory and writes it as a 32-bit float WAV.
 * SynthesiseDefaultSample fills the first kToneEnd of the frames with an additive harmonic tone.
 * It then adds filtered noise, a drone and crackles into the rest, and scales both channels
 * together to one peak. TNoise has a fixed seed and each TBandPass carries its state from frame to
 * frame, so the output depends only on the fixed order of calls. WriteFloatWav emits the header
 * and then interleaved little-endian frames.
 */
#include "sample_synth.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kelvane::content {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Small deterministic generator, so the content is the same on every build.
class TNoise {
 public:
  explicit TNoise(uint32_t seed) : fState(seed) {}
  // Uniform in [-1, 1).
  double Next() {
    // A linear congruential step; unsigned arithmetic wraps modulo 2^32, which the recurrence
    // relies on.
    fState = fState * 1664525u + 1013904223u;
    // The top 24 bits give 0 to 16777215, and dividing by 2^23 maps them to [0, 2) before the
    // shift to [-1, 1). A state of 0x80000000 gives 8388608 / 8388608 - 1 = 0.
    return static_cast<double>(fState >> 8) / 8388608.0 - 1.0;
  }

 private:
  uint32_t fState;
};

// State-variable band-pass, for the texture's moving resonances.
struct TBandPass {
  double Low = 0, Band = 0;
  // Low is updated from the previous Band before high is formed, and Band from the new high. The
  // frequency is capped at rate / 6, which is 7350 Hz at 44100 Hz, so the coefficient stays at or
  // below 2 sin(pi/6) = 1. At 44100 Hz, 400 Hz gives f ≈ 0.057.
  double Process(double in, double freq, double q, double rate) {
    const double f = 2.0 * std::sin(kPi * std::min(freq, rate / 6.0) / rate);
    Low += f * Band;
    const double high = in - Low - Band / q;
    Band += f * high;
    return Band;
  }
};

}  // namespace

TSynthSample SynthesiseDefaultSample() {
  TSynthSample s;
  const int rate = s.SampleRate;
  // At 44100 Hz this gives 264600 frames: 164052 for the tone and 100548 for the texture.
  const int total = rate * 6;
  const int toneEnd = static_cast<int>(total * kToneEnd);
  s.Left.assign(total, 0.0f);
  s.Right.assign(total, 0.0f);

  // Harmonic tone on middle C (the pitch at which grains play unshifted):
  // 24 partials whose strengths breathe at their own slow rates, a gentle
  // vibrato, and a fifth and an octave that fade in later, the two channels
  // slightly detuned from each other.
  const double root = 261.6255653005986;
  constexpr int kVoices = 3, kPartials = 24, kBlock = 32;
  const double ratios[kVoices] = {1.0, 1.5, 2.0};
  const double voiceLevel[kVoices] = {1.0, 0.35, 0.3};
  double phaseL[kVoices][kPartials] = {}, phaseR[kVoices][kPartials] = {};
  double amp[kVoices][kPartials] = {};
  for (int i = 0; i < toneEnd; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double progress = static_cast<double>(i) / toneEnd;
    if (i % kBlock == 0) {
      // Strengths change slowly: compute them once per block.
      const double bright = 0.5 + 0.5 * std::sin(kPi * progress);
      for (int v = 0; v < kVoices; ++v) {
        // The fifth (v = 1) rises from 0 at progress 0.35 to full at about 0.68, and the octave
        // from 0.5 to about 0.83.
        const double fade = v == 0 ? 1.0 : std::clamp((progress - 0.2 - 0.15 * v) * 3.0, 0.0, 1.0);
        for (int k = 1; k <= kPartials; ++k) {
          // The exponent runs from -1.7 at the tone's ends to -0.8 in its middle. Partial 4 weighs
          // 4^-1.7 ≈ 0.095 at the start and 4^-0.8 ≈ 0.33 at the brightest point.
          const double tilt = std::pow(static_cast<double>(k), -(1.7 - 0.9 * bright));
          const double breathe = 0.6 + 0.4 * std::sin(2 * kPi * (0.13 + 0.071 * k) * t + k * 1.7);
          amp[v][k - 1] = voiceLevel[v] * fade * tilt * breathe;
        }
      }
    }
    const double vibrato = 1.0 + 0.004 * std::sin(2 * kPi * 5.2 * t) * std::min(1.0, t / 1.5);
    double l = 0, r = 0;
    for (int v = 0; v < kVoices; ++v) {
      for (int k = 1; k <= kPartials; ++k) {
        const double f = root * ratios[v] * k * vibrato;
        // Frequencies rise with k, so every later partial of this voice is also too high. At 44100
        // Hz the limit is 19845 Hz.
        if (f * 1.003 > rate * 0.45) break;
        const double a = amp[v][k - 1];
        phaseL[v][k - 1] += 2 * kPi * f / rate;
        phaseR[v][k - 1] += 2 * kPi * f * 1.0025 / rate;
        // Phases advance before this test, so a silent partial stays in step with time.
        if (a == 0.0) continue;
        l += a * std::sin(phaseL[v][k - 1]);
        r += a * std::sin(phaseR[v][k - 1] + 0.3 * k);
      }
    }
    // Soft attack and a short fade into the texture.
    double env = std::min(1.0, t / 0.02);
    const int tail = rate / 10;
    if (i > toneEnd - tail) env *= static_cast<double>(toneEnd - i) / tail;
    s.Left[i] = static_cast<float>(0.16 * l * env);
    s.Right[i] = static_cast<float>(0.16 * r * env);
  }

  // Texture: noise through two resonances that wander, a low drone under it
  // and sparse crackles on top.
  TNoise noise(0x4B454C56u);
  TBandPass bpL1, bpL2, bpR1, bpR2;
  double drone = 0;
  const int length = total - toneEnd;
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double progress = static_cast<double>(i) / length;
    // f1 sweeps from 400 to 3200 Hz at 0.35 Hz, and f2 from about 884 to 7071 Hz at 0.21 Hz.
    const double f1 = 400.0 * std::pow(2.0, 3.0 * (0.5 + 0.5 * std::sin(2 * kPi * 0.35 * t)));
    const double f2 = 2500.0 * std::pow(2.0, 1.5 * std::sin(2 * kPi * 0.21 * t + 1.0));
    const double nl = noise.Next(), nr = noise.Next();
    double l = bpL1.Process(nl, f1, 8.0, rate) + 0.6 * bpL2.Process(nl, f2, 5.0, rate);
    double r = bpR1.Process(nr, f1 * 1.02, 8.0, rate) + 0.6 * bpR2.Process(nr, f2 * 0.98, 5.0, rate);
    drone += 2 * kPi * 55.0 / rate;
    const double low = 0.25 * std::sin(drone) + 0.1 * std::sin(2.0 * drone + 0.5);
    l += low;
    r += low;
    // A uniform draw exceeds 0.9993 with probability 0.00035, about 15 crackles a second at 44100
    // Hz. The extra draws here shift every later one.
    if (noise.Next() > 0.9993) {  // a crackle: a short decaying burst
      const double level = 0.4 + 0.4 * noise.Next();
      const int burst = 200;
      // Bursts write up to 200 frames ahead of i and stop at the buffer end, which is why the main
      // signal below is added with +=.
      for (int j = 0; j < burst && i + j < length; ++j) {
        const double d = std::exp(-j / 30.0) * level * noise.Next();
        s.Left[toneEnd + i + j] += static_cast<float>(d);
        s.Right[toneEnd + i + j] += static_cast<float>(d * 0.7);
      }
    }
    double env = std::min(1.0, t / 0.05);
    if (progress > 0.97) env *= (1.0 - progress) / 0.03;
    s.Left[toneEnd + i] += static_cast<float>(0.14 * l * env);
    s.Right[toneEnd + i] += static_cast<float>(0.14 * r * env);
  }

  // Normalise to -1 dBFS.
  float peak = 0;
  for (int i = 0; i < total; ++i) peak = std::max({peak, std::fabs(s.Left[i]), std::fabs(s.Right[i])});
  if (peak > 0) {
    // 10^(-1/20) ≈ 0.891, so a peak of 0.5 gets a gain of about 1.78.
    const float gain = static_cast<float>(std::pow(10.0, -1.0 / 20.0) / peak);
    for (int i = 0; i < total; ++i) {
      s.Left[i] *= gain;
      s.Right[i] *= gain;
    }
  }
  return s;
}

void WriteFloatWav(const std::string& fileName, const TSynthSample& sample) {
  struct TCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // The deleter closes the file on every exit, including the throws below.
  std::unique_ptr<std::FILE, TCloser> file(std::fopen(fileName.c_str(), "wb"));
  if (!file) throw std::runtime_error("Cannot create " + fileName);
  const uint32_t frames = static_cast<uint32_t>(sample.Left.size());
  const uint32_t dataSize = frames * 8;
  // Writes least significant byte first, as WAV requires, whatever the machine's byte order.
  auto put32 = [&](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, file.get());
  };
  auto put16 = [&](uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, file.get());
  };
  std::fwrite("RIFF", 1, 4, file.get());
  // This counts all the bytes that follow it: "WAVE" (4), the fmt chunk (24), the data header (8)
  // and the data, hence 36 + dataSize.
  put32(36 + dataSize);
  std::fwrite("WAVEfmt ", 1, 8, file.get());
  put32(16);
  // Tag 3 is IEEE float, followed by 2 channels, the rate, rate × 8 bytes per second, block align
  // 8 and 32 bits.
  put16(3);
  put16(2);
  put32(static_cast<uint32_t>(sample.SampleRate));
  put32(static_cast<uint32_t>(sample.SampleRate) * 8);
  put16(8);
  put16(32);
  std::fwrite("data", 1, 4, file.get());
  put32(dataSize);
  for (uint32_t i = 0; i < frames; ++i) {
    uint32_t l, r;
    // memcpy moves the float's bit pattern unconverted, so put32 writes its IEEE bytes.
    std::memcpy(&l, &sample.Left[i], 4);
    std::memcpy(&r, &sample.Right[i], 4);
    put32(l);
    put32(r);
  }
  // The results of individual fwrite calls are not checked; the stream's error flag is tested once
  // at the end.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) throw std::runtime_error("Cannot write " + fileName);
}

}  // namespace kelvane::content
