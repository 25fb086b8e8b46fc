// Runs the built kelvane-render against real plug-in libraries: our own
// small test instrument, third-party instruments when Debian's packages are
// installed, and Kelvane itself once its library creates a plug-in.

#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "smf_bytes.h"
#include "support/test_support.h"

namespace kelvane::test {
namespace {

// Exit code and combined output of one tool run; -1 until filled in.
struct TRun {
  int ExitCode = -1;
  std::string Output;  // stdout and stderr
};

// Wraps the text in single quotes for the shell; an inner quote becomes '\'' (close, escaped
// quote, reopen), so "it's" becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out.append("'\\''");
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// foreign: the plug-in is someone else's; leaks inside it are not ours to find.
TRun RunTool(const std::vector<std::string>& args, const TempDir& dir, bool foreign = false) {
  // Adds detect_leaks=0 for this command only, after any ASAN_OPTIONS already set, so earlier
  // options stay in effect.
  std::string command = foreign ? "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " : "";
  command.append(Quote(KELVANE_RENDER_BIN));
  for (const std::string& a : args) command.append(" ").append(Quote(a));
  std::string log = dir.File("tool.log");
  // Both output streams go to one log file and standard input is empty, so the tool cannot wait
  // for input.
  command.append(" >").append(Quote(log)).append(" 2>&1 </dev/null");
  int status = std::system(command.c_str());
  TRun run;
  // The exit status when the tool exited; death by a signal maps to 128 plus its number, as shells
  // report it, e.g. SIGSEGV (11) gives 139.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Output = ReadFileBytes(log);
  return run;
}

struct TAudio {
  SF_INFO Info{};
  std::vector<float> Samples;  // interleaved
  // Largest absolute sample over all channels.
  float Peak() const {
    float p = 0;
    for (float v : Samples) p = std::max(p, std::fabs(v));
    return p;
  }
  // First frame whose left sample is not zero, or -1.
  int64_t FirstSound() const {
    // Steps by the channel count to look only at left samples; the index divided by channels is
    // the frame.
    for (size_t i = 0; i < Samples.size(); i += Info.channels)
      if (Samples[i] != 0) return static_cast<int64_t>(i / Info.channels);
    return -1;
  }
};

TAudio ReadAudio(const std::string& file) {
  TAudio a;
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &a.Info);
  // A non-fatal failure is recorded and the empty result returned, so callers see zero frames and
  // no samples.
  if (!f) {
    ADD_FAILURE() << "libsndfile cannot open " << file << ": " << sf_strerror(nullptr);
    return a;
  }
  a.Samples.resize(static_cast<size_t>(a.Info.frames * a.Info.channels));
  // A short read is reported, but whatever was read is kept.
  EXPECT_EQ(sf_readf_float(f, a.Samples.data(), a.Info.frames), a.Info.frames);
  sf_close(f);
  return a;
}

// Path of the tone instrument built for these tests.
const std::string kTone = KELVANE_TEST_INSTRUMENT;

TEST(RenderTool, RendersANoteListIntoAStereoFileOfTheRightLength) {
  TempDir dir;
  std::string out = dir.File("notes.wav");
  // The second note is key 67 from 0.25 s for 0.75 s at velocity 80; both notes end at 1 s.
  TRun run = RunTool({"-p", kTone, "--notes", "60:0:1,67:0.25:0.75:80", "-r", "48000", "-o", out}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("peak"), std::string::npos) << run.Output;
  TAudio a = ReadAudio(out);
  EXPECT_EQ(a.Info.channels, 2);
  EXPECT_EQ(a.Info.samplerate, 48000);
  EXPECT_EQ(a.Info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  // One second of notes, then the 50 ms release; the silence after it is not written.
  EXPECT_GT(a.Info.frames, 48000 + 2000);
  EXPECT_LE(a.Info.frames, 48000 + 2400 + 2);
  EXPECT_GT(a.Peak(), 0.01f);
}

TEST(RenderTool, TheSameRenderTwiceGivesIdenticalFiles) {
  TempDir dir;
  for (const char* ext : {".wav", ".flac"}) {
    std::vector<std::string> args = {"-p", kTone, "--notes", "60:0:0.5,64:0.1:0.5", "--bits", "16", "-o"};
    // Two runs with the same arguments, differing only in the output file.
    auto a = args, b = args;
    a.push_back(dir.File(std::string("a") + ext));
    b.push_back(dir.File(std::string("b") + ext));
    ASSERT_EQ(RunTool(a, dir).ExitCode, 0);
    ASSERT_EQ(RunTool(b, dir).ExitCode, 0);
    std::string first = ReadFileBytes(a.back());
    EXPECT_GT(first.size(), 1000u);
    // The files must match byte for byte, headers included, for both WAV and FLAC.
    EXPECT_EQ(first, ReadFileBytes(b.back())) << ext;
  }
}

TEST(RenderTool, NotesStartOnTheirExactFrameWhateverTheBlockSize) {
  // A square wave is at full level on its first frame.
  TempDir dir;
  // Block sizes from one frame up to 8192; of these only 1 divides 22050, so in every other case
  // the onset falls inside a block.
  for (const char* block : {"1", "64", "1000", "1024", "8192"}) {
    SCOPED_TRACE(block);
    std::string out = dir.File("onset.wav");
    TRun run = RunTool({"-p", kTone, "--set", "Wave=Square", "--notes", "69:0.5:0.1", "-b", block, "--bits", "float",
                        "-o", out}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // Key 69 at 0.5 s is frame 22050 at 44100 Hz, the rate this test expects when -r is not given.
    EXPECT_EQ(ReadAudio(out).FirstSound(), 22050);
  }
}

TEST(RenderTool, MidiFileTempoChangesReachTheirFrame) {
  // 480 ticks per quarter: one quarter at 120 BPM (0.5 s), then 60 BPM; the note starts a quarter later (1.5 s).
  std::string track = TempoEvent(0, 500000) + TempoEvent(480, 1000000) + Vlq(480) + Bytes({0x90, 69, 100}) +
                      Vlq(96) + Bytes({0x80, 69, 0});
  TempDir dir;
  std::string mid = dir.File("tempo.mid");
  WriteFileBytes(mid, SmfHeader(1, 1, 480) + SmfTrack(track));
  std::string out = dir.File("tempo.wav");
  TRun run = RunTool({"-p", kTone, "--set", "Wave=Square", "-r", "44100", "--bits", "float", mid, "-o", out}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  TAudio a = ReadAudio(out);
  // 1.5 s at 44100 Hz is frame 66150.
  EXPECT_EQ(a.FirstSound(), 66150);
  EXPECT_GE(a.Info.frames, 66150 + 8820);  // the note lasts 0.2 s at 60 BPM
}

TEST(RenderTool, ParameterOverridesAndChunksChangeTheSound) {
  TempDir dir;
  struct TCase {
    std::vector<std::string> Args;
    float Peak;
  } cases[] = {
      {{"--set", "Wave=Square", "--set", "Volume=0"}, 0.25f},
      {{"--set", "Wave=square", "--set", "volume=-6 dB"}, 0.25f * std::pow(10.0f, -6.0f / 20)},
      {{"--set", "Wave=Square", "--set", "Volume=@0.9"}, 0.25f * std::pow(10.0f, -6.0f / 20)},
  };
  // Volume 0 is 0 dB, so a square peaks at 0.25; -6 dB scales that by about 0.501; @0.9 expects
  // the same peak because the instrument maps 0.9 to 0.9 * 60 - 60 = -6 dB.
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"-p", kTone, "--notes", "69:0:0.2", "--bits", "float", "-o", dir.File("p.wav")};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    TRun run = RunTool(args, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NEAR(ReadAudio(dir.File("p.wav")).Peak(), c.Peak, 1e-3f) << run.Output;
  }
  // The chunk of the test instrument: its two parameters as floats (full volume, square).
  float params[2] = {1.0f, 1.0f};
  // Writes the floats' raw bytes, the 8-byte layout the instrument's effGetChunk returns; 1 and 1
  // mean 0 dB and square, so the peak is 0.25.
  WriteFileBytes(dir.File("state.chunk"), std::string(reinterpret_cast<const char*>(params), sizeof params));
  TRun run = RunTool({"-p", kTone, "--chunk", dir.File("state.chunk"), "--notes", "69:0:0.2", "--bits", "float", "-o",
                      dir.File("c.wav")}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NEAR(ReadAudio(dir.File("c.wav")).Peak(), 0.25f, 1e-5f);

  // The state after overrides, saved and handed back, sounds the same.
  run = RunTool({"-p", kTone, "--set", "Wave=Square", "--set", "Volume=-6", "--save-chunk", dir.File("saved.chunk")}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  // The saved chunk is the instrument's 8-byte buffer of two floats.
  EXPECT_EQ(ReadFileBytes(dir.File("saved.chunk")).size(), 8u);
  run = RunTool({"-p", kTone, "--chunk", dir.File("saved.chunk"), "--notes", "69:0:0.2", "--bits", "float", "-o",
                 dir.File("s.wav")}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NEAR(ReadAudio(dir.File("s.wav")).Peak(), 0.25f * std::pow(10.0f, -6.0f / 20), 1e-3f);
}

TEST(RenderTool, ListShowsParametersWithTheirDisplays) {
  TempDir dir;
  // Listing after an override shows the changed display, -12.0 dB, while Wave keeps its default,
  // Sine.
  TRun run = RunTool({"-p", kTone, "--list", "--set", "Volume=-12"}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("Volume"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("-12.0 dB"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("Sine"), std::string::npos) << run.Output;
}

TEST(RenderTool, TailZeroCutsAtTheSongEnd) {
  TempDir dir;
  std::string out = dir.File("cut.wav");
  TRun run = RunTool({"-p", kTone, "--notes", "60:0:0.5", "--tail", "0", "-o", out}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  // With no tail the file ends at the note's end: 0.5 s, 22050 frames, with the release dropped.
  EXPECT_EQ(ReadAudio(out).Info.frames, 22050);
}

TEST(RenderTool, BadInputGivesAClearErrorAndNoFile) {
  TempDir dir;
  std::string truncated = SmfHeader(0, 1, 96) + SmfTrack(Vlq(0) + Bytes({0x90, 60, 100}));
  // Removing two bytes leaves the track shorter than its header claims.
  truncated.resize(truncated.size() - 2);
  WriteFileBytes(dir.File("truncated.mid"), truncated);
  WriteFileBytes(dir.File("text.mid"), "this is not a MIDI file at all");
  // Four bytes with the continuation bit and a fifth form a delta time longer than the four bytes
  // the format allows.
  WriteFileBytes(dir.File("hostile.mid"), SmfHeader(0, 1, 96) + SmfTrack(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F})));
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;
    const char* Message;
  } cases[] = {
      {{dir.File("truncated.mid")}, 1, "truncated"},
      {{dir.File("text.mid")}, 1, "not a Standard MIDI File"},
      {{dir.File("hostile.mid")}, 1, "longer than four bytes"},
      {{dir.File("missing.mid")}, 1, "cannot open"},
      {{"--notes", "60:0"}, 1, "key:start:length"},
      {{"--notes", "60:0:1", "--set", "Cutoff=3"}, 1, "no parameter named \"Cutoff\""},
      {{"--notes", "60:0:1", "--set", "Wave=Triangle"}, 1, "never shows \"Triangle\""},
      {{"--notes", "60:0:1", "--bits", "12"}, 1, "sample format"},
      {{"--notes", "60:0:1", "--preset", "3"}, 1, "no program 3"},
      {{"--notes", "60:0:1", "-r", "0"}, 2, "-r expects a number"},
      {{"--notes", "60:0:1", "--frobnicate"}, 2, "unknown option"},
      {{}, 2, "either a MIDI file or --notes"},
  };
  // Each bad run must exit with the listed code, 2 for command-line misuse and 1 otherwise as the
  // table shows, print the message and leave no output file.
  for (const TCase& c : cases) {
    std::string out = dir.File("never.wav");
    std::vector<std::string> args = {"-p", kTone, "-o", out};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    TRun run = RunTool(args, dir);
    SCOPED_TRACE(run.Output);
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_NE(run.Output.find(c.Message), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Formats: FLAC cannot hold floats, other extensions are refused.
  EXPECT_NE(RunTool({"-p", kTone, "--notes", "60:0:1", "--bits", "float", "-o", dir.File("x.flac")}, dir)
                .Output.find("FLAC"), std::string::npos);
  // An unknown extension is refused with exit code 1.
  EXPECT_EQ(RunTool({"-p", kTone, "--notes", "60:0:1", "-o", dir.File("x.mp3")}, dir).ExitCode, 1);
  // Not a plug-in.
  TRun run = RunTool({"-p", dir.File("text.mid"), "--notes", "60:0:1", "-o", dir.File("x.wav")}, dir);
  // A text file passed as the plug-in cannot be loaded.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Output.find("cannot load plug-in"), std::string::npos) << run.Output;
}

TEST(RenderTool, FlacFilesAreReadableAt16And24Bits) {
  TempDir dir;
  for (const char* bits : {"16", "24"}) {
    std::string out = dir.File(std::string("f") + bits + ".flac");
    ASSERT_EQ(RunTool({"-p", kTone, "--notes", "60:0:0.3", "--bits", bits, "-o", out}, dir).ExitCode, 0);
    TAudio a = ReadAudio(out);
    // bits[0] tells "16" from "24".
    EXPECT_EQ(a.Info.format, SF_FORMAT_FLAC | (bits[0] == '1' ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24));
    EXPECT_GT(a.Peak(), 1e-3f);
  }
}

// Instruments from Debian's archive (dpf-plugins-vst, amsynth, zynaddsubfx-vst).
TEST(RenderTool, RendersThirdPartyInstruments) {
  const char* candidates[] = {"/usr/lib/vst/Kars-vst.so", "/usr/lib/vst/Nekobi-vst.so", "/usr/lib/vst/amsynth_vst.so",
                              "/usr/lib/vst/ZynAddSubFX.so"};
  TempDir dir;
  int tried = 0;
  for (const char* plugin : candidates) {
    // Missing instruments are skipped; the test is skipped only when none was found.
    if (!std::filesystem::exists(plugin)) continue;
    ++tried;
    SCOPED_TRACE(plugin);
    std::string out = dir.File("third.wav");
    TRun run = RunTool({"-p", plugin, "--notes", "48:0:0.5,55:0.25:0.5", "--tail", "5", "-b", "256", "-o", out}, dir,
                       true);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    TAudio a = ReadAudio(out);
    EXPECT_EQ(a.Info.channels, 2);
    // The second note ends at 0.75 s, 33075 frames at 44100 Hz.
    EXPECT_GE(a.Info.frames, 33075);
    EXPECT_GT(a.Peak(), 1e-3f);
  }
  if (tried == 0) GTEST_SKIP() << "no third-party VST 2.4 instrument installed";
}

// Kelvane itself, once its library creates a plug-in.
TEST(RenderTool, RendersKelvane) {
  // Skipped while the plug-in library has not been built.
  if (!std::filesystem::exists(KELVANE_PLUGIN_PATH)) GTEST_SKIP() << "Kelvane.so not built";
  TempDir dir;
  std::string out = dir.File("kelvane.wav");
  TRun run = RunTool({"-p", KELVANE_PLUGIN_PATH, "--notes", "60:0:0.5", "--tail", "5", "-o", out}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  TAudio a = ReadAudio(out);
  EXPECT_EQ(a.Info.channels, 2);
  EXPECT_GE(a.Info.frames, 22050);

  // A preset of the default bank, handed over as a state chunk.
  if (!std::filesystem::exists(std::string(KELVANE_BUNDLE_DIR) + "/banks/default.kel"))
    GTEST_SKIP() << "the default bank has not been generated";
  // Preset 1 of the default bank; the second note ends at 0.75 s, hence 33075 frames.
  run = RunTool({"-p", KELVANE_PLUGIN_PATH, "--preset", "1", "--notes", "60:0:0.5,64:0.25:0.5", "--tail", "5", "-o",
                 out}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  a = ReadAudio(out);
  EXPECT_GE(a.Info.frames, 33075);
  EXPECT_GT(a.Peak(), 1e-3f);

  // The bank's presets, a preset by name and overrides by full parameter name.
  run = RunTool({"-p", KELVANE_PLUGIN_PATH, "--list"}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  // Presets are listed as a line break, four spaces, the number and two spaces; the name of preset
  // 0 is the rest of that line.
  size_t first = run.Output.find("\n    0  ");
  ASSERT_NE(first, std::string::npos) << run.Output;
  // first + 8 skips that eight-character prefix; the length runs to the next line break.
  std::string name = run.Output.substr(first + 8, run.Output.find('\n', first + 1) - first - 8);
  run = RunTool({"-p", KELVANE_PLUGIN_PATH, "--preset", name, "--set", "Filter Cutoff=800", "--set",
                 "Filter Type=BP 12 dB/Oct", "--list"}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  // The padding shows the list lines values up in a column after the name.
  EXPECT_NE(run.Output.find("Filter Cutoff            800.0 Hz"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("Filter Type              BP 12 dB/Oct"), std::string::npos) << run.Output;
  run = RunTool({"-p", KELVANE_PLUGIN_PATH, "--preset", "No Such Preset", "--list"}, dir);
  // An unknown preset name fails with exit code 1.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Output.find("no preset named"), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace kelvane::test
