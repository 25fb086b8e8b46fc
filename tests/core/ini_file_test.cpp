/*
 * Tests TNtIniFile and FloatToIniStr: how text splits into sections and keys, case-insensitive
 * lookup, write order and line format, number and bool parsing, text encodings, and writing back
 * to disk. Most tests build an ini from text with FromText and check it through the read methods
 * or GetText. The float test repeats its checks under a decimal-comma locale built with localedef.
 * The file tests work in a TempDir and check the bytes on disk, including that a failed update
 * leaves the old file as it was.
 */
#include "core/ini_file.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kelvane {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TNtIniFile FromText(const std::string& text) {
  TNtIniFile ini;
  ini.SetText(text);
  return ini;
}

std::string Utf16(const std::u16string& text, bool bigEndian) {
  // Writes the byte order mark, then each code unit in the chosen byte order. Code units are
  // copied as they are, which lets a lone surrogate be put into the input.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? hi : lo;
    bytes += bigEndian ? lo : hi;
  }
  return bytes;
}

std::vector<std::string> Values(const TNtIniFile& ini, const std::string& section) {
  std::vector<std::string> v;
  ini.ReadSectionValues(section, v);
  return v;
}

TEST(IniFile, ReadingRules) {
  // The text mixes CRLF, LF and a lone CR as line ends. It also has padding around the brackets
  // and around '=', a line without '=', and comments.
  const TNtIniFile ini = FromText(
      "orphan=1\r\n"
      "; comment before\n"
      "  [ Common ]  \n"
      "\n"
      "Name = Lead Pad\r\n"
      "\tplain line without equals sign \t\n"
      "; a comment\r"
      "Key= a=b \n"
      "[Second]\n"
      "x=1\n");
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"Common", "Second"}));
  // Values keeps the line without '=', trimmed, while ReadSection lists only keys. The line "Key=
  // a=b " splits at its first '=' only.
  EXPECT_EQ(Values(ini, "Common"),
            (std::vector<std::string>{"Name=Lead Pad", "plain line without equals sign", "Key=a=b"}));
  // Section and key names are matched without regard to case.
  EXPECT_EQ(ini.ReadString("common", "NAME", "?"), "Lead Pad");
  EXPECT_EQ(ini.ReadString("Common", "key", "?"), "a=b");
  EXPECT_EQ(ini.ReadString("Common", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Nowhere", "Name", "dflt"), "dflt");
  std::vector<std::string> keys;
  ini.ReadSection("COMMON", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Key"}));
  // Lines before the first section are dropped and do not come back on writing.
  EXPECT_EQ(ini.GetText().find("orphan"), std::string::npos);
}

TEST(IniFile, RepeatedSectionIsUnreachableUntilTheFirstIsErased) {
  // Both sections are kept, but a lookup stops at the first section whose name matches, so the
  // keys of the second stay hidden.
  TNtIniFile ini = FromText("[A]\nk=1\n[a]\nk=2\nonly=here\n");
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.size(), 2u);
  EXPECT_EQ(ini.ReadString("A", "K", ""), "1");
  EXPECT_EQ(ini.ReadString("A", "only", "none"), "none");
  ini.EraseSection("A");
  EXPECT_EQ(ini.ReadString("A", "k", ""), "2");
  EXPECT_EQ(ini.ReadString("A", "only", "none"), "here");
}

TEST(IniFile, KeysDifferingInCaseAreOneKey) {
  TNtIniFile ini = FromText("[S]\nGain=1\nGAIN=2\n");
  EXPECT_EQ(ini.ReadString("s", "gain", ""), "1");
  // Writing replaces the first matching line in place and takes the new spelling of the key.
  // DeleteKey then removes that same first match, which leaves GAIN=2.
  ini.WriteString("S", "gAiN", "3");
  EXPECT_EQ(Values(ini, "S"), (std::vector<std::string>{"gAiN=3", "GAIN=2"}));
  ini.DeleteKey("S", "GAIN");
  EXPECT_EQ(Values(ini, "S"), (std::vector<std::string>{"GAIN=2"}));
}

TEST(IniFile, WritingKeepsOrder) {
  TNtIniFile ini;
  ini.WriteString("B", "one", "1");
  ini.WriteString("A", "two", "2");
  ini.WriteString("B", "three", "3");
  ini.WriteString("B", "one", "uno");
  ini.WriteString("C", "bad", "line\r\nbreak");
  // Sections and keys stay in the order of their first write, and rewriting "one" keeps its place.
  // Each line ends in CRLF, a blank line follows each section, and the CR LF pair inside a value
  // comes out as two spaces.
  EXPECT_EQ(ini.GetText(),
            "[B]\r\none=uno\r\nthree=3\r\n\r\n[A]\r\ntwo=2\r\n\r\n[C]\r\nbad=line  break\r\n\r\n");
  EXPECT_TRUE(ini.SectionExists("c"));
  EXPECT_TRUE(ini.ValueExists("b", "THREE"));
  EXPECT_FALSE(ini.ValueExists("b", "four"));
  ini.Clear();
  EXPECT_EQ(ini.GetText(), "");
}

// Switches LC_NUMERIC to a locale whose decimal separator is "," and
// thousands separator ".", built for the test with localedef, and back.
class TCommaLocale {
 public:
  // The current locale name is copied into a string at once, since the buffer that setlocale
  // returns may be overwritten by the next call.
  explicit TCommaLocale(const TempDir& dir) : fOld(std::setlocale(LC_ALL, nullptr)) {
    WriteFileBytes(dir.File("comma.src"),
                   "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                   "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n"
                   "LC_TIME\ncopy \"POSIX\"\nEND LC_TIME\nLC_COLLATE\ncopy \"POSIX\"\nEND LC_COLLATE\n"
                   "LC_MONETARY\ncopy \"POSIX\"\nEND LC_MONETARY\nLC_MESSAGES\ncopy \"POSIX\"\nEND LC_MESSAGES\n");
    const std::string command =
        "localedef -c -i '" + dir.File("comma.src") + "' '" + dir.File("comma") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return;
    ::setenv("LOCPATH", dir.Path().c_str(), 1);
    // LOCPATH, set just before, points the C library's locale lookup at the temp folder. The scope
    // counts as active only if the locale loads and its decimal point really is a comma; otherwise
    // the test skips.
    fActive = std::setlocale(LC_NUMERIC, "comma") != nullptr && *std::localeconv()->decimal_point == ',';
  }
  ~TCommaLocale() {
    std::setlocale(LC_ALL, fOld.c_str());
    ::unsetenv("LOCPATH");
  }
  bool Active() const { return fActive; }

 private:
  std::string fOld;
  bool fActive = false;
};

TEST(IniFile, FloatsAreWrittenInOneFormatWhateverTheLocale) {
  // Numbers are written with up to 15 significant digits, a dot and no grouping. An E exponent
  // appears only for very small or very large values: 0.00001 and 123456789012345 stay plain,
  // while 0.000001 and 1e15 do not.
  struct {
    double value;
    const char* text;
  } const cases[] = {
      {0.5, "0.5"},
      {1000, "1000"},
      {-6, "-6"},
      {0.000001, "1E-6"},
      {0, "0"},
      {0.00001, "0.00001"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {8.175798915643707, "8.17579891564371"},
      {123456789012345.0, "123456789012345"},
      {1234567.5, "1234567.5"},
      {1e15, "1E15"},
      {-1.5e20, "-1.5E20"},
      {2.5e-300, "2.5E-300"},
      {1200, "1200"},
  };
  auto check = [&](const std::string& where) {
    for (const auto& c : cases) {
      EXPECT_EQ(FloatToIniStr(c.value), c.text) << where << " " << c.value;
      TNtIniFile ini;
      ini.WriteFloat("S", "v", c.value);
      EXPECT_EQ(ini.ReadString("S", "v", ""), c.text) << where;
      // The tolerance scales with the value, so for 0 it is 0, and zero must read back exactly.
      EXPECT_NEAR(ini.ReadFloat("S", "v", 99), c.value, std::fabs(c.value) * 1e-14) << where << " " << c.text;
    }
    // The locale's own forms are not numbers in the file.
    const TNtIniFile ini = FromText("[S]\na=0,5\nb=1.234,5\n");
    // The default 7 comes back only when the whole text is rejected, not when it is read up to the
    // comma as 0.
    EXPECT_EQ(ini.ReadFloat("S", "a", 7), 7) << where;
    EXPECT_EQ(ini.ReadFloat("S", "b", 7), 7) << where;
  };
  check("default locale");
  TempDir dir;
  TCommaLocale comma(dir);
  if (!comma.Active()) GTEST_SKIP() << "could not build a locale with a decimal comma (localedef)";
  // The probe proves that the C library's own formatting now uses a comma, so the second pass
  // really runs under it.
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
  ASSERT_STREQ(probe, "0,5");
  check("decimal comma locale");
}

TEST(IniFile, ReadingNumbers) {
  struct {
    const char* text;
    double value;  // NAN: the default
  } const floats[] = {
      {"0.5", 0.5}, {"-6", -6},   {"1E-6", 1e-6}, {"1e+3", 1000}, {".5", 0.5},      {"5.", 5},
      {"+2", 2},    {"0,5", NAN}, {"", NAN},      {"abc", NAN},   {"1e", NAN},      {"1.2.3", NAN},
      {"INF", NAN}, {"NAN", NAN}, {"1e999", NAN}, {"0x10", NAN},  {"1 000", NAN},   {"-", NAN},
      {"1e-999", 0},
  };
  // Accepted forms are an optional sign, a leading or trailing dot, either case of E and a signed
  // exponent. The overflowing 1e999 is rejected, while the underflowing 1e-999 reads as 0.
  for (const auto& c : floats) {
    const TNtIniFile ini = FromText(std::string("[S]\nv=") + c.text + "\n");
    const double got = ini.ReadFloat("S", "v", 42);
    if (std::isnan(c.value)) {
      EXPECT_EQ(got, 42) << c.text;
    } else {
      EXPECT_DOUBLE_EQ(got, c.value) << c.text;
    }
  }

  struct {
    const char* text;
    int32_t value;
    bool isInt;
  } const ints[] = {
      {"12", 12, true},          {"-7", -7, true},       {"$1F", 31, true},      {"0x10", 16, true},
      {"2147483647", INT32_MAX, true}, {"-2147483648", INT32_MIN, true}, {"2147483648", 0, false},
      {"1.5", 0, false},         {"", 0, false},         {"12a", 0, false},      {"99999999999999999999", 0, false},
  };
  for (const auto& c : ints) {
    const TNtIniFile ini = FromText(std::string("[S]\nv=") + c.text + "\n");
    // Integers accept the $ and 0x hex prefixes ($1F is 31) and the full int32 range. 2147483648,
    // one past INT32_MAX, falls back to -99.
    EXPECT_EQ(ini.ReadInteger("S", "v", -99), c.isInt ? c.value : -99) << c.text;
  }

  struct {
    const char* text;
    int expected;  // -1: the default
  } const bools[] = {{"True", 1}, {"TRUE", 1}, {"false", 0}, {"0", 0}, {"1", 1}, {"-1", 1},
                     {"2", 1},    {"yes", -1}, {"", -1},     {"x", -1}};
  for (const auto& c : bools) {
    const TNtIniFile ini = FromText(std::string("[S]\nv=") + c.text + "\n");
    // Each case is read with both defaults, so only a parsed value gives the same answer twice.
    // Any nonzero integer counts as true, and words other than True or False are not read.
    EXPECT_EQ(ini.ReadBool("S", "v", true), c.expected == -1 ? true : c.expected == 1) << c.text;
    EXPECT_EQ(ini.ReadBool("S", "v", false), c.expected == -1 ? false : c.expected == 1) << c.text;
  }
  TNtIniFile ini;
  ini.WriteBool("S", "a", true);
  ini.WriteBool("S", "b", false);
  ini.WriteInteger("S", "c", -12);
  // Bools are written as True and False.
  EXPECT_EQ(Values(ini, "S"), (std::vector<std::string>{"a=True", "b=False", "c=-12"}));
}

TEST(IniFile, Encodings) {
  struct {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"utf8 bom", "\xEF\xBB\xBF[S]\r\nName=Gl\xC3\xA4ser\r\n"},
      {"plain utf8", "[S]\nName=Gl\xC3\xA4ser\n"},
      {"utf16le", Utf16(u"[S]\r\nName=Gl\u00E4ser", false)},
      {"utf16be", Utf16(u"[S]\nName=Gl\u00E4ser", true)},
  };
  for (const auto& c : cases) {
    const TNtIniFile ini = FromText(c.bytes);
    // UTF-8 with or without a BOM, and UTF-16 in either byte order, all read back as the same
    // UTF-8 value.
    EXPECT_EQ(ini.ReadString("S", "Name", ""), "Gl\xC3\xA4ser") << c.name;
  }
  // A surrogate pair and a lone surrogate.
  const TNtIniFile ini = FromText(Utf16(u"[S]\nk=\xD83D\xDE00\xD800", false));
  // The surrogate pair becomes one four-byte UTF-8 sequence, and the lone surrogate becomes the
  // replacement character.
  EXPECT_EQ(ini.ReadString("S", "k", ""), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(IniFile, FileRoundTripAndUpdate) {
  TempDir dir;
  const std::string name = dir.File("preset.kvp");
  WriteFileBytes(name, "junk before\n[Common]\nPresetName = Lead Pad\n[Other]\nkeep=me\n");
  TNtIniFile ini(name);
  EXPECT_TRUE(ini.IniExists());
  EXPECT_EQ(ini.ReadString("Common", "PresetName", ""), "Lead Pad");
  ini.WriteFloat("Common", "Level", -6);
  ini.UpdateFile();
  // Writing back drops the line before the first section and the spaces around '='. It appends the
  // new key at the end of its section and ends every line with CRLF.
  EXPECT_EQ(ReadFileBytes(name), "[Common]\r\nPresetName=Lead Pad\r\nLevel=-6\r\n\r\n[Other]\r\nkeep=me\r\n\r\n");

  const TNtIniFile again(name);
  EXPECT_EQ(again.ReadFloat("common", "level", 0), -6);
  EXPECT_EQ(again.ReadString("other", "keep", ""), "me");

  // No other files are left behind.
  int count = 0;
  // Counting the regular files shows that the update leaves no temporary or backup file beside the
  // ini.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) count += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(count, 1);
}

TEST(IniFile, MissingFileStartsEmptyAndReloadFollowsTheDisk) {
  TempDir dir;
  const std::string name = dir.File("options.ini");
  TNtIniFile ini(name);
  EXPECT_FALSE(ini.IniExists());
  EXPECT_EQ(ini.GetText(), "");
  WriteFileBytes(name, "[Options]\nA=1\n");
  // A file written after construction is not seen until Reload. A Reload after the file is deleted
  // empties the contents.
  EXPECT_EQ(ini.ReadInteger("Options", "A", 0), 0);
  ini.Reload();
  EXPECT_EQ(ini.ReadInteger("Options", "A", 0), 1);
  std::filesystem::remove(name);
  ini.Reload();
  EXPECT_FALSE(ini.SectionExists("Options"));
}

TEST(IniFile, FailedUpdateKeepsTheOldFile) {
  TempDir dir;
  // The folder is missing: nothing can be written.
  TNtIniFile missing(dir.File("no-such-folder/Plugin.ini"));
  missing.WriteString("Options", "A", "1");
  EXPECT_THROW(missing.UpdateFile(), EIniFileError);
  // TryUpdateFile reports the same failure as false instead of throwing.
  EXPECT_FALSE(missing.TryUpdateFile());
  TNtIniFile unnamed;
  EXPECT_THROW(unnamed.UpdateFile(), EIniFileError);

  // The temporary file cannot be created (its name would be too long): the
  // old file stays exactly as it was.
  {
    // 245 characters plus ".ini" make a 249-character name that can itself exist, while a longer
    // temporary name built from it cannot.
    const std::string longName = dir.File(std::string(245, 'k') + ".ini");
    WriteFileBytes(longName, "[S]\nold=1\n");
    TNtIniFile ini(longName);
    ini.WriteString("S", "new", "2");
    EXPECT_THROW(ini.UpdateFile(), EIniFileError);
    EXPECT_EQ(ReadFileBytes(longName), "[S]\nold=1\n");
  }

}

TEST(IniFile, FailedUpdateInAReadOnlyFolderKeepsTheOldFile) {
  TempDir dir;
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const std::string sub = dir.File("ro");
  std::filesystem::create_directory(sub);
  const std::string name = sub + "/keep.ini";
  WriteFileBytes(name, "[S]\nold=1\n");
  // With read and execute only, the file can still be read, but nothing new can be created in the
  // folder.
  std::filesystem::permissions(sub, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  TNtIniFile ini(name);
  ini.WriteString("S", "new", "2");
  EXPECT_THROW(ini.UpdateFile(), EIniFileError);
  std::filesystem::permissions(sub, std::filesystem::perms::owner_all);
  EXPECT_EQ(ReadFileBytes(name), "[S]\nold=1\n");
}

}  // namespace
}  // namespace kelvane
