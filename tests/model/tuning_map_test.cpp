/*
 * Checks that TTuningMap turns Scala and AnaMark tuning text into cents for MIDI notes 0..127 plus
 * a base frequency, and that it saves and restores that state as a binary stream and as an INI
 * section. Each case loads text into a fresh map, then checks chosen notes with ExpectTunes or the
 * whole default table with ExpectDefault. Error cases catch ETuningError through Message and check
 * that a failed load leaves the map as it was. File tests run against a ScriptedUi that records
 * every message box, and a TempDir that holds the written files.
 */
#include "model/tuning_map.h"

#include <cmath>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kelvane {
namespace {

using test::ScriptedUi;
using test::TempDir;
using test::WriteFileBytes;

const double kFifth = 1200.0 * std::log2(1.5);  // 701.955...

// Pitches expected for some notes; all others must keep note × 100 unless
// `all` says otherwise.
using TExpected = std::map<int, double>;

// Compares only the notes listed in the map, within 1e-9 cents; notes that are not listed are not
// checked at all.
void ExpectTunes(const TTuningMap& map, const TExpected& expected, const std::string& what) {
  for (const auto& [note, cents] : expected) EXPECT_NEAR(map.GetRelativeTune(note), cents, 1e-9) << what << " note " << note;
}

// Checks the whole state of an untouched map: the name "Default", the base frequency, and note i
// at exactly i × 100 cents. ASSERT stops the loop at the first wrong note, so one fault does not
// print 128 failures.
void ExpectDefault(const TTuningMap& map, const std::string& what = "") {
  EXPECT_EQ(map.FileName(), "Default") << what;
  EXPECT_EQ(map.BaseFreq(), 8.175798915643707) << what;
  for (int i = 0; i < 128; ++i) ASSERT_EQ(map.GetRelativeTune(i), i * 100.0) << what << " note " << i;
}

// Returns the ETuningError text, or "(no error)" when the call returns normally. Any other
// exception type, such as EAbort, is not caught and passes through.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const ETuningError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TuningMap, Defaults) {
  TTuningMap map;
  ExpectDefault(map);
  EXPECT_EQ(map.Error(), "");
  // Notes outside 0..127 do not fail; they follow the same note × 100 rule.
  EXPECT_EQ(map.GetRelativeTune(128), 12800);
  EXPECT_EQ(map.GetRelativeTune(-1), -100);
  // Frequency is base × 2^(cents/1200). Note 69 lies 6900 cents above the base, which is 5.75
  // octaves, and 8.1758 × 2^5.75 gives 440 Hz.
  EXPECT_NEAR(map.GetNoteFreq(69), 440.0, 1e-9);
  EXPECT_NEAR(map.GetNoteFreq(0), 8.175798915643707, 1e-15);
  // 1200 cents is one octave, so note 12 doubles the base frequency.
  EXPECT_NEAR(map.GetNoteFreq(12), 2 * 8.175798915643707, 1e-12);
}

// ---- Scala ----

std::string EqualTemperament(const std::string& lastLine, const std::string& description = "12 tone equal temperament") {
  std::string s = "! 12-tet.scl\r\n!\r\n" + description + "\r\n 12\r\n!\r\n";
  for (int i = 1; i < 12; ++i) s.append(1, ' ').append(std::to_string(i * 100)).append(".0\r\n");
  return s.append(1, ' ').append(lastLine).append("\r\n");
}

TEST(TuningMap, ScalaFiles) {
  TExpected equal;
  for (int i = 0; i < 128; ++i) equal[i] = i * 100.0;
  // Every Scala case here follows one rule: note n takes degree ((n − 1) mod count) + 1 and adds
  // 1200 cents for each full count above note 1. Here note 127 takes degree 2 (400) plus 25 ×
  // 1200, giving 30400. Note 0 takes degree 5 (1200) minus 1200, giving 0.
  const TExpected pentatonic = {{0, 0}, {1, 200}, {2, 400}, {4, 900}, {5, 1200}, {6, 1400}, {10, 2400}, {127, 30400}};
  // The last degree comes from "5/0", which the expectations treat as the ratio 5. So note 3 is
  // 1200·log2(5) and note 0 is one octave below it. Note 4 repeats the fifth 1200 cents higher,
  // not one 5:1 step higher.
  TExpected sevenLimit = {{0, 1200 * std::log2(5.0) - 1200},
                          {1, kFifth},
                          {2, 1200},
                          {3, 1200 * std::log2(5.0)},
                          {4, 1200 + kFifth}};
  struct {
    const char* name;
    std::string text;
    TExpected expected;
  } const cases[] = {
      {"equal temperament in cents", EqualTemperament("1200.0"), equal},
      {"equal temperament ending in 2/1", EqualTemperament("2/1"), equal},
      {"equal temperament ending in 2", EqualTemperament("2"), equal},
      {"blank description", EqualTemperament("2", ""), equal},
      {"blank description, then blank lines", "\n\n2\n\n600.0\n\n2 octave\n\n", {{0, 0}, {1, 600}, {2, 1200}, {5, 3000}}},
      // As files in the wild are written: header comments, an empty
      // description, plain-integer octave.
      {"real-world shape with a blank description",
       "! 12tet.scl\n!\n\n12\n!\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2\n",
       equal},
      {"plain integers are ratios", "desc\n3\n3 tritave\n4\n1\n", {{0, -1200}, {1, 1200 * std::log2(3.0)}, {2, 2400}, {3, 0}}},
      {"ratios, plain integer, zero denominator", "desc\n3\n3/2 perfect fifth\n2\n5/0\n", sevenLimit},
      {"five notes with the octave last", "! pent.scl\n!\nPentatonic\n5\n200.\n400.0\n700.0\n900.0\n2/1\n", pentatonic},
      // After the description, blank lines are comments.
      {"blank lines are comments", "! pent.scl\n!\nPentatonic\n\n5\n\n200.0\n400.0\n700.0\n900.0\n1200.0\n\n\n", pentatonic},
      // Real-world shape: BOM, CR LF, comments between pitches, comments after
      // values, tabs, a "!" comment after the last pitch.
      {"real-world shape",
       "\xEF\xBB\xBF! meantone.scl\r\n!\r\n 1/4-comma meantone scale\r\n 12\r\n!\r\n"
       " 76.04900\r\n 193.15686 ! major whole tone\r\n 310.26471\r\n 5/4 just major third\r\n"
       " 503.42157\r\n 579.47057\r\n 696.57843 fifth\r\n 25/16\t! augmented fifth\r\n"
       " 889.73529\r\n 1006.84314\r\n 1082.89214\r\n 2/1\r\n! end\r\n",
       {{0, 0}, {1, 76.049}, {2, 193.15686}, {4, 1200 * std::log2(1.25)}, {8, 1200 * std::log2(25.0 / 16)},
        {12, 1200}, {13, 1276.049}, {60, 6000}, {127, 12000 + 696.57843}}},
      // Lines past the count are kept but never reached; past the 128th they are not even read.
      {"more pitch lines than notes", "x\n2\n600.0\n1200.0\n300.0\n", {{1, 600}, {2, 1200}, {3, 1800}}},
      {"count larger than the table", "x\n200\n50.0\n",
       {{0, -1200}, {1, 50}, {2, 0}, {127, 0}}},
  };
  for (const auto& c : cases) {
    TTuningMap map;
    map.LoadScala(c.text);
    // No Scala load here changes the base frequency.
    EXPECT_EQ(map.BaseFreq(), TTuningMap::kDefaultBaseFreq) << c.name;
    ExpectTunes(map, c.expected, c.name);
  }

  // 200 pitch lines: the 129th and later ones are ignored, even malformed.
  std::string many = "many\n200\n";
  // Degree i is written as i.5 cents, so each value shows which of the kept lines it came from.
  for (int i = 1; i <= 128; ++i) many += std::to_string(i) + ".5\n";
  for (int i = 129; i <= 200; ++i) many += "garbage\n";
  TTuningMap map;
  map.LoadScala(many);
  EXPECT_EQ(map.GetRelativeTune(1), 1.5);
  EXPECT_EQ(map.GetRelativeTune(127), 127.5);
  EXPECT_EQ(map.GetRelativeTune(0), -1200);  // degree 200 is not in the table
}

TEST(TuningMap, ScalaErrors) {
  struct {
    std::string text;
    const char* message;
  } const cases[] = {
      {"", "No tuning data found!"},
      {"! only comments\n!\n", "No tuning data found!"},
      {"description only\n", "No tuning data found!"},
      {"desc\ntwelve\n", "Syntax error: Param \"twelve\" is not valid integer value in line 2!"},
      {"! c\ndesc\n12.0\n", "Syntax error: Param \"12.0\" is not valid integer value in line 3!"},
      {"desc\n0\n", "Syntax error: Note count \"0\" must be greater than 0 in line 2!"},
      {"desc\n-3\n100.0\n", "Syntax error: Note count \"-3\" must be greater than 0 in line 2!"},
      // Only the first blank line is the description.
      {"! x.scl\n\n\ntwelve\n", "Syntax error: Param \"twelve\" is not valid integer value in line 4!"},
      {"\n", "No tuning data found!"},
      {"desc\n2\n2x\n", "Syntax error: Value \"2x\" is not valid float value in line 3!"},
      {"desc\n2\n0\n", "Syntax error: Value \"0\" is not valid float value in line 3!"},
      {"desc\n2\n-2 down\n", "Syntax error: Value \"-2\" is not valid float value in line 3!"},
      {"desc\n2\n1e400\n", "Syntax error: Value \"1e400\" is not valid float value in line 3!"},
      {"desc\n2\n!\n100.0\nabc\n", "Syntax error: Value \"abc\" is not valid float value in line 5!"},
      {"desc\n2\n3/x fifth\n", "Syntax error: Value \"x\" is not valid float value in line 3!"},
      {"desc\n2\ny/z\n", "Syntax error: Value \"z\" is not valid float value in line 3!"},
      {"desc\n2\ny/2\n", "Syntax error: Value \"y\" is not valid float value in line 3!"},
      {"desc\n2\n1.5/2\n", "Syntax error: Value \"1.5/2\" is not valid float value in line 3!"},
      {"desc\n2\n0/1\n", "Syntax error: Value \"0\" is not valid float value in line 3!"},
      {"desc\n2\n-3/2\n", "Syntax error: Value \"-3\" is not valid float value in line 3!"},
      {"desc\n2\n3/-2\n", "Syntax error: Value \"-2\" is not valid float value in line 3!"},
      {"desc\n2\n1e308/1e-308\n", "Syntax error: Value \"1e308\" is not valid float value in line 3!"},
      {"desc\n2\nnan\n", "Syntax error: Value \"nan\" is not valid float value in line 3!"},
  };
  // A value error quotes one token rather than the whole line. "-2 down" reports "-2"; in a ratio,
  // "y/z" reports the denominator "z", while "y/2" reports "y".
  for (const auto& c : cases) {
    TTuningMap map;
    EXPECT_EQ(Message([&] { map.LoadScala(c.text); }), c.message) << c.text;
    ExpectDefault(map, c.text);
  }
}

// ---- AnaMark ----

std::string RealAnaMarkFile() {
  // The [Tuning] section sets every note 7 cents above equal temperament, but the [Exact Tuning]
  // section replaces that table, so note 60 is expected at 6000, not 6007. The info and
  // [Functional Tuning] sections are read past without error.
  std::string s =
      "; VAZ Plus/AnaMark softsynth tuning map file\r\n"
      ";\r\n"
      "[Scale Begin]\r\n"
      "Format= \"AnaMark-TUN\"\r\n"
      "FormatVersion= 200\r\n"
      "FormatSpecs= \"http://www.mark-henning.de/eternity/tuningspecs.html\"\r\n"
      "\r\n"
      "[Info]\r\n"
      "Name= \"just.tun\"\r\n"
      "Description= \"Just intonation, everything else free text without equals\"\r\n"
      "\r\n"
      "[Tuning]\r\n";
  for (int i = 0; i < 128; ++i) s += "note " + std::to_string(i) + "=" + std::to_string(i * 100 + 7) + "\r\n";
  s += "\r\n[Exact Tuning]\r\nbasefreq = 8.1757989156437\r\n";
  const double just[13] = {0, 111.731285, 203.910002, 315.641287, 386.313714, 498.044999, 590.223716,
                           701.955001, 813.686286, 884.358713, 1017.596288, 1088.268715, 1200};
  for (int i = 0; i <= 12; ++i) {
    char line[64];
    // Writes lines such as "Note 1\t= 111.731285", with a capital N and a tab before "=".
    std::snprintf(line, sizeof(line), "Note %d\t= %.6f\r\n", i, just[i]);
    s += line;
  }
  s += "\r\n[Functional Tuning]\r\nnote 1=\"#>-1 % ~999\"\r\n\r\n[Scale End]\r\n";
  return s;
}

// In [Exact Tuning], the highest listed note up to 127 sets the repeat. In the octave case note 12
// is 1200, so note 25 is note 1 plus 2 × 1200 = 2490.5, and note 127 is note 7 plus 10 × 1200 =
// 12702. Note 2 is not listed and stays at 200. When an exact section is present, the [Tuning]
// values are ignored, so note 3 keeps 300.
TEST(TuningMap, AnaMarkFiles) {
  std::string integerOnly = "[Tuning]\n";
  // Cents here count from note 69, so note 69 gets 0 and note 0 gets −6900.
  for (int i = 0; i < 128; ++i) integerOnly += "note " + std::to_string(i) + "=" + std::to_string(i * 100 - 6900) + "\n";
  struct {
    const char* name;
    std::string text;
    TExpected expected;
    double baseFreq;
  } const cases[] = {
      {"one note, any letter case", "[Tuning]\nNote 69=6950\n", {{68, 6800}, {69, 6950}, {70, 7000}}, 8.175798915643707},
      {"full integer table", integerOnly, {{0, -6900}, {69, 0}, {127, 5800}}, 8.175798915643707},
      {"integer notes outside the range are ignored, even malformed",
       "[TUNING]\nnote 128=abc\nnote -1=x\nnote  5 = 512\n", {{5, 512}, {127, 12700}}, 8.175798915643707},
      {"exact octave repeated",
       "[Exact Tuning]\nnote 0=0\nnote 1=90.5\nnote 7=702\nnote 12=1200\n",
       {{1, 90.5}, {2, 200}, {7, 702}, {12, 1200}, {13, 1290.5}, {19, 1902}, {24, 2400}, {25, 2490.5}, {127, 12702}},
       8.175798915643707},
      {"base frequency only", "[Exact Tuning]\nBaseFreq=440\n", {{0, 0}, {69, 6900}}, 440},
      {"exact section wins over the integer section",
       "[Tuning]\nnote 3=1\n[Exact Tuning]\nnote 127=5\n", {{3, 300}, {127, 5}}, 8.175798915643707},
      {"exact notes above 127 stop the repetition",
       "[Exact Tuning]\nnote 0=0\nnote 1=150\nnote 300=1\n", {{1, 150}, {2, 200}, {127, 12700}}, 8.175798915643707},
      {"comments, blank lines, NUL and CR line ends",
       std::string("\r\n; a comment\r\r[tuning]") + '\0' + "note 1 = 42\n  ; indented comment\n\tnote 2\t=\t43  \n",
       {{1, 42}, {2, 43}}, 8.175798915643707},
      {"UTF-8 byte-order mark before the first tag", "\xEF\xBB\xBF[Tuning]\nnote 0=1\n", {{0, 1}}, 8.175798915643707},
      {"lines before the first section are ignored", "garbage without equals\n[Tuning]\nnote 0=1\n", {{0, 1}},
       8.175798915643707},
      {"real-world file", RealAnaMarkFile(),
       {{0, 0}, {1, 111.731285}, {7, 701.955001}, {12, 1200}, {19, 1901.955001}, {60, 6000}, {127, 12701.955001}},
       8.1757989156437},
  };
  // The base frequency is compared exactly, because a basefreq value such as 8.1757989156437 must
  // come back unrounded.
  for (const auto& c : cases) {
    TTuningMap map;
    map.LoadAnaMark(c.text);
    EXPECT_EQ(map.BaseFreq(), c.baseFreq) << c.name;
    ExpectTunes(map, c.expected, c.name);
  }
  TTuningMap map;
  // Note 0 keeps 0 cents, so after BaseFreq=440 its frequency is the base itself.
  map.LoadAnaMark("[Exact Tuning]\nBaseFreq=440\n");
  EXPECT_NEAR(map.GetNoteFreq(0), 440, 1e-12);
}

// Param errors quote the text between "note" and "=": "note x" reports " x" with its space, and
// "notes" reports "s". A line of 510 characters is too long.
TEST(TuningMap, AnaMarkErrors) {
  struct {
    std::string text;
    const char* message;
  } const cases[] = {
      {"[Tuning]\nnote 69=6950.5\n", "Syntax error: Value \"6950.5\" is not valid integer value in line 2!"},
      {"[Tuning]\nnote x=1\n", "Syntax error: Param \" x\" is not valid integer value in line 2!"},
      {"[Tuning]\nnotes=1\n", "Syntax error: Param \"s\" is not valid integer value in line 2!"},
      {"[Tuning]\nnote 1 1\n", "Syntax error: \"=\" missing in line 2!"},
      {"[Tuning\nnote 1=1\n", "Syntax error: Section-tag must be the only string in the line 1!"},
      {"[Exact Tuning]\nnote 1=1,5\n", "Syntax error: Value \"1,5\" is not valid float value in line 2!"},
      {"[Exact Tuning]\nbasefreq=fast\n", "Syntax error: Value \"fast\" is not valid float value in line 2!"},
      {"[Exact Tuning]\nnote 3=NaN\n", "Syntax error: Value \"nan\" is not valid float value in line 2!"},
      {"", "No tuning data found!"},
      {"[Info]\nName=x\nno equals here\n", "No tuning data found!"},
      // Empty lines do not count: the bad line is the second one read.
      {"\n\n[Tuning]\n\n\r\nnote 1=x\n", "Syntax error: Value \"x\" is not valid integer value in line 2!"},
      {std::string(510, ' ') + "\n[Tuning]\n", "Line too long (line 1)"},
      {"[Tuning]\n;" + std::string(600, 'x'), "Line too long (line 2)"},
      // Bytes are single characters; the message is UTF-8.
      {"[Tuning]\nnote 1=\xE9\n", "Syntax error: Value \"\xC3\xA9\" is not valid integer value in line 2!"},
  };
  for (const auto& c : cases) {
    TTuningMap map;
    EXPECT_EQ(Message([&] { map.LoadAnaMark(c.text); }), c.message) << c.text;
    ExpectDefault(map, c.text);
  }
  // 509 characters are still a line.
  TTuningMap map;
  // ";" plus 508 characters makes a comment line of exactly 509 characters, one short of the 510
  // rejected above.
  EXPECT_NO_THROW(map.LoadAnaMark(";" + std::string(508, 'x') + "\n[Tuning]\n"));
}

// ---- files ----

TEST(TuningMap, ReadFromFileLoadsAndNotifies) {
  // ScriptedUi records every message box, so the last check can prove that nothing was shown.
  ScriptedUi ui;
  TempDir dir;
  // The upper-case .SCL name still reads as Scala: note 1 comes back at 600 and the base frequency
  // is untouched.
  const std::string scl = dir.File("Meantone.SCL");
  const std::string tun = dir.File("just.tun");
  WriteFileBytes(scl, "desc\n2\n600.0\n1200.0\n");
  WriteFileBytes(tun, "[Exact Tuning]\nbasefreq=10\nnote 1=150\n");
  TTuningMap map;
  std::vector<std::string> seen;
  // OnChange fires after each successful read, and FileName already holds the new path when it
  // does.
  map.OnChange = [&](TTuningMap& sender) { seen.push_back(sender.FileName()); };

  EXPECT_TRUE(map.ReadFromFile(scl));
  EXPECT_EQ(map.FileName(), scl);
  EXPECT_EQ(map.GetRelativeTune(1), 600);
  EXPECT_EQ(map.BaseFreq(), TTuningMap::kDefaultBaseFreq);

  EXPECT_TRUE(map.ReadFromFile(tun));
  EXPECT_EQ(map.FileName(), tun);
  EXPECT_EQ(map.GetRelativeTune(1), 150);
  EXPECT_EQ(map.GetRelativeTune(2), 300);  // notes 0..1 repeat upward
  EXPECT_EQ(map.BaseFreq(), 10);
  EXPECT_EQ(seen, (std::vector<std::string>{scl, tun}));
  // Successful reads show no message.
  EXPECT_TRUE(ui->Messages().empty());
}

// A failed read shows exactly one error box, then throws EAbort and keeps the name, base frequency
// and notes of the last good file. This holds even for half.tun, whose basefreq=300 and note 1
// parse before its bad line. Error() keeps only parse messages and is empty when the file cannot
// be opened.
TEST(TuningMap, FailedReadKeepsTheMapAndReportsOnce) {
  ScriptedUi ui;
  TempDir dir;
  const std::string good = dir.File("good.scl");
  WriteFileBytes(good, "desc\n2\n600.0\n1200.0\n");
  struct {
    std::string file;
    std::string bytes;  // empty: the file does not exist
    std::string message;
    bool parseError;
  } const cases[] = {
      {dir.File("half.tun"), "[Exact Tuning]\nbasefreq=300\nnote 1=5\nnote 2=x\n",
       "Syntax error: Value \"x\" is not valid float value in line 4!", true},
      {dir.File("bad.scl"), "desc\n2\n3/2/1\n", "Syntax error: Value \"2/1\" is not valid float value in line 3!",
       true},
      {dir.File("missing.tun"), "", "Error opening the file \"" + dir.File("missing.tun") + "\"\r\nNo such file or directory.",
       false},
      {dir.File("missing.scl"), "", "Cannot open file \"" + dir.File("missing.scl") + "\". No such file or directory",
       false},
  };
  for (const auto& c : cases) {
    // An empty bytes field leaves the file unwritten, so opening it fails.
    if (!c.bytes.empty()) WriteFileBytes(c.file, c.bytes);
    TTuningMap map;
    int changes = 0;
    map.OnChange = [&](TTuningMap&) { ++changes; };
    // The good read brings the change count to 1, and the failed read below must not raise it.
    ASSERT_TRUE(map.ReadFromFile(good));
    // Clears the recorded boxes so that only the failing read's message is counted.
    ui->Clear();

    EXPECT_THROW(map.ReadFromFile(c.file), EAbort) << c.file;
    EXPECT_EQ(changes, 1) << c.file;
    EXPECT_EQ(map.FileName(), good) << c.file;
    EXPECT_EQ(map.BaseFreq(), TTuningMap::kDefaultBaseFreq) << c.file;
    EXPECT_EQ(map.GetRelativeTune(1), 600) << c.file;
    EXPECT_EQ(map.GetRelativeTune(2), 1200) << c.file;
    EXPECT_EQ(map.Error(), c.parseError ? c.message : "") << c.file;
    const auto messages = ui->Messages();
    ASSERT_EQ(messages.size(), 1u) << c.file;
    EXPECT_EQ(messages[0].Text, c.message);
    EXPECT_EQ(messages[0].Caption, "Kelvane - Error");
    EXPECT_EQ(messages[0].Icon, TMsgIcon::miError);
  }
}

// ---- stream and INI forms ----

TTuningMap& Sample(TTuningMap& map) {
  // Notes 0, 1, 2 and 127 are listed. Since 127 is the highest, nothing repeats, and notes 3..126
  // keep note × 100.
  map.LoadAnaMark("[Exact Tuning]\nbasefreq=261.6255653005986\nnote 0=0\nnote 1=111.731285\nnote 2=1200.5\nnote 127=12700\n");
  // The name carries non-ASCII UTF-8 bytes, which the stream test compares byte for byte.
  map.SetFileName("/home/me/tuning/Gl\xC3\xA4ser.tun");
  return map;
}

// The tolerance is relative: each bound is the value's magnitude times tolerance, so the default 0
// demands exact equality.
void ExpectSame(const TTuningMap& a, const TTuningMap& b, double tolerance = 0) {
  EXPECT_EQ(a.FileName(), b.FileName());
  EXPECT_NEAR(a.BaseFreq(), b.BaseFreq(), a.BaseFreq() * tolerance);
  for (int i = 0; i < 128; ++i) EXPECT_NEAR(a.GetRelativeTune(i), b.GetRelativeTune(i), std::fabs(a.GetRelativeTune(i)) * tolerance) << i;
}

TEST(TuningMap, StreamForm) {
  TTuningMap map;
  Sample(map);
  TMemoryStream stream;
  map.SaveToStream(stream);
  const std::string name = map.FileName();
  // The stream holds a 4-byte tag, a 4-byte name length, the name bytes, then 8 + 1024 bytes that
  // the damage test treats as doubles.
  ASSERT_EQ(stream.Size(), static_cast<int64_t>(4 + 4 + name.size() + 8 + 1024));
  const uint8_t* bytes = stream.Memory();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "\xA4TUN");
  // The length is stored low byte first; a name under 256 bytes leaves the three upper bytes zero.
  EXPECT_EQ(bytes[4], name.size());
  EXPECT_EQ(bytes[5] | bytes[6] | bytes[7], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 8, name.size()), name);

  int changes = 0;
  TTuningMap loaded;
  loaded.OnChange = [&](TTuningMap&) { ++changes; };
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  ExpectSame(map, loaded);
  // Loading consumes exactly the saved bytes and, unlike ReadFromFile, fires no OnChange.
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(changes, 0);
}

TEST(TuningMap, DamagedStreamsLeaveTheMapAlone) {
  TTuningMap source;
  Sample(source);
  TMemoryStream good;
  source.SaveToStream(good);
  const std::string bytes(reinterpret_cast<const char*>(good.Memory()), static_cast<size_t>(good.Size()));

  // Each damaged input goes to a fresh map, which must still be at its defaults after the
  // ETuningError.
  auto expectRejected = [](const std::string& data, const std::string& message, const std::string& what) {
    TTuningMap map;
    TMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(Message([&] { map.LoadFromStream(stream); }), message) << what;
    ExpectDefault(map, what);
  };
  // Every truncation.
  for (size_t size = 0; size < bytes.size(); ++size)
    expectRejected(bytes.substr(0, size), "Tuning map data is truncated.", "size " + std::to_string(size));

  std::string wrongTag = bytes;
  // Byte 3 is the last byte of the tag.
  wrongTag[3] = 'X';
  expectRejected(wrongTag, "Tuning map data is damaged (unknown tag).", "tag");
  // Lengths are little-endian 32-bit values. −1, 2147483647 and 65537 are reported as damaged,
  // while 4096 passes that check and then runs past the end of the data.
  for (const auto& [length, message] :
       std::vector<std::pair<std::string, std::string>>{
           {std::string("\xFF\xFF\xFF\xFF", 4), "Tuning map data is damaged (file name of -1 bytes)."},
           {std::string("\xFF\xFF\xFF\x7F", 4), "Tuning map data is damaged (file name of 2147483647 bytes)."},
           {std::string("\x01\x00\x01\x00", 4), "Tuning map data is damaged (file name of 65537 bytes)."},
           {std::string("\x00\x10\x00\x00", 4), "Tuning map data is truncated."}}) {
    // Puts the new length over bytes 4..7 and keeps everything else, including the original name
    // bytes.
    expectRejected(bytes.substr(0, 4) + length + bytes.substr(8), message, "length");
  }
  std::string notANumber = bytes;
  const double nan = std::nan("");
  // Puts NaN into the final 8 bytes.
  std::memcpy(notANumber.data() + bytes.size() - 8, &nan, 8);
  expectRejected(notANumber, "Tuning map data is damaged (a number is not finite).", "nan");
  std::string infinite = bytes;
  const double inf = -INFINITY;
  // Puts −infinity into the 8 bytes right after the name.
  std::memcpy(infinite.data() + 8 + source.FileName().size(), &inf, 8);
  expectRejected(infinite, "Tuning map data is damaged (a number is not finite).", "inf");

  // A loaded map stays exactly as it was.
  TTuningMap map;
  Sample(map);
  // With a 27-byte name, the header and name end at byte 35, so a 100-byte prefix breaks off
  // inside the numbers. The failed load must not touch the already loaded map.
  TMemoryStream stream(bytes.data(), 100);
  EXPECT_THROW(map.LoadFromStream(stream), ETuningError);
  ExpectSame(map, source);
}

TEST(TuningMap, IniForm) {
  TTuningMap map;
  Sample(map);
  TNtIniFile ini;
  map.SaveToIni(ini);
  std::vector<std::string> lines;
  ini.ReadSectionValues("TuningMap", lines);
  // One FileName line, one BaseFreq line and 128 note lines, in that order.
  ASSERT_EQ(lines.size(), 130u);
  EXPECT_EQ(lines[0], "FileName=" + map.FileName());
  // BaseFreq is written with 15 significant digits, so 261.6255653005986 becomes 261.625565300599.
  // That is why the round trip below allows a relative error of 1e-14.
  EXPECT_EQ(lines[1], "BaseFreq=261.625565300599");
  EXPECT_EQ(lines[2], "note 0=0");
  EXPECT_EQ(lines[3], "note 1=111.731285");
  EXPECT_EQ(lines[4], "note 2=1200.5");
  EXPECT_EQ(lines[129], "note 127=12700");

  TTuningMap loaded;
  int changes = 0;
  loaded.OnChange = [&](TTuningMap&) { ++changes; };
  TNtIniFile reread;
  // The round trip goes through the INI text into a new object.
  reread.SetText(ini.GetText());
  loaded.LoadFromIni(reread);
  ExpectSame(map, loaded, 1e-14);
  EXPECT_EQ(changes, 0);

  // Missing and unreadable keys give the defaults.
  TNtIniFile partial;
  // The section name matches in any letter case. Loading replaces every value instead of merging:
  // note 1, which held 111.731285 before, falls back to 100.
  partial.SetText("[tuningmap]\nnote 5=501\nnote 6=abc\nBaseFreq=\n");
  loaded.LoadFromIni(partial);
  EXPECT_EQ(loaded.FileName(), "Default");
  EXPECT_EQ(loaded.BaseFreq(), TTuningMap::kDefaultBaseFreq);
  EXPECT_EQ(loaded.GetRelativeTune(5), 501);
  // An unreadable note value falls back to note × 100, like a missing one.
  EXPECT_EQ(loaded.GetRelativeTune(6), 600);
  EXPECT_EQ(loaded.GetRelativeTune(1), 100);
}

// CopyFrom, copying a map onto itself and Reset all change state without calling either OnChange
// handler.
TEST(TuningMap, CopyFromAndReset) {
  TTuningMap source;
  Sample(source);
  int sourceChanges = 0, copyChanges = 0;
  source.OnChange = [&](TTuningMap&) { ++sourceChanges; };
  TTuningMap copy;
  copy.OnChange = [&](TTuningMap&) { ++copyChanges; };
  copy.CopyFrom(source);
  ExpectSame(source, copy);
  // Copying onto itself must leave every value intact.
  copy.CopyFrom(copy);
  ExpectSame(source, copy);
  copy.Reset();
  ExpectDefault(copy);
  EXPECT_EQ(sourceChanges + copyChanges, 0);
  EXPECT_TRUE(copy.OnChange);  // the owner's wiring survives
}

}  // namespace
}  // namespace kelvane
