/*
 * Checks the plug-in options saved in an INI file. Direct calls to WritePluginOptions and
 * ReadPluginOptions test the round trip, the defaults, how boolean texts are read and that no
 * folder is created. Instances created through the test host must write the shared Options section
 * and a section named after the host's vendor, product and version. The last test switches banks
 * through a chunk and checks that the same host gets that bank back while another host keeps the
 * default.
 */
#include "vst/plugin_options.h"

#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "support/plugin_bundle.h"
#include "support/test_support.h"

namespace kelvane::test {
namespace {

using namespace kelvane::vst;

// Two hosts share one file: the booleans live in the common Options section, while LastBankPath is
// kept per host section, and an unknown host reads an empty path.
TEST(PluginOptions, RoundTripKeepsEachHostsBank) {
  TempDir dir;
  const std::string file = dir.File("Plugin.ini");
  TPluginOptions a;
  a.AutoStorePreset = false;
  a.ShowHint = false;
  a.HintParams = true;
  a.LastBankPath = "/banks/a.kel";
  ASSERT_TRUE(WritePluginOptions(file, "Vendor.HostA.1", a));
  TPluginOptions b = a;
  b.LastBankPath = "/banks/b.kel";
  ASSERT_TRUE(WritePluginOptions(file, "Vendor.HostB.7", b));

  const TPluginOptions readA = ReadPluginOptions(file, "Vendor.HostA.1", true);
  EXPECT_FALSE(readA.AutoStorePreset);
  EXPECT_FALSE(readA.ShowHint);
  EXPECT_TRUE(readA.HintParams);
  EXPECT_EQ(readA.LastBankPath, "/banks/a.kel");
  EXPECT_EQ(ReadPluginOptions(file, "Vendor.HostB.7", true).LastBankPath, "/banks/b.kel");
  EXPECT_EQ(ReadPluginOptions(file, "Other.Host.0", true).LastBankPath, "");

  const std::string text = ReadFileBytes(file);
  // The written file uses CRLF line ends and the texts "True" and "False".
  EXPECT_NE(text.find("[Options]\r\nAutoStorePreset=False\r\nShowHint=False\r\nHintParams=True\r\n"), std::string::npos)
      << text;
}

TEST(PluginOptions, DefaultsAndBooleanTexts) {
  TempDir dir;
  const std::string file = dir.File("Plugin.ini");
  // With a missing file, AutoStorePreset keeps the false passed in, while ShowHint and HintParams
  // read as true.
  TPluginOptions missing = ReadPluginOptions(file, "H", false);
  EXPECT_FALSE(missing.AutoStorePreset) << "a missing key keeps the current value";
  EXPECT_TRUE(missing.ShowHint);
  EXPECT_TRUE(missing.HintParams);

  // Traced: "2" reads as true, "yes" as false, and "TRUE" as true.
  WriteFileBytes(file, "[Options]\nAutoStorePreset=2\nShowHint=yes\nHintParams=TRUE\n");
  const TPluginOptions read = ReadPluginOptions(file, "H", false);
  EXPECT_TRUE(read.AutoStorePreset);
  EXPECT_FALSE(read.ShowHint);
  EXPECT_TRUE(read.HintParams);
}

TEST(PluginOptions, MissingFolderIsNotCreated) {
  TempDir dir;
  const std::string file = dir.File("options/Plugin.ini");
  // Writing into a folder that does not exist fails and leaves the folder absent.
  EXPECT_FALSE(WritePluginOptions(file, "H", TPluginOptions{}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("options")));
}

TEST(PluginOptions, PluginWritesItsOptionsInItsHostSection) {
  PluginBundle bundle;
  TestHost& host = bundle.Host();
  host.Vendor = "Acme";
  host.Product = "Stage";
  host.VendorVersion = 3;
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  host.Close(e);
  // One Create and Close must leave all three options stored as "True" and a section named
  // vendor.product.version.
  TNtIniFile ini(bundle.Base() + "options/Plugin.ini");
  EXPECT_EQ(ini.ReadString("Options", "AutoStorePreset", "?"), "True");
  EXPECT_EQ(ini.ReadString("Options", "ShowHint", "?"), "True");
  EXPECT_EQ(ini.ReadString("Options", "HintParams", "?"), "True");
  EXPECT_TRUE(ini.SectionExists("Acme.Stage.3"));
}

TEST(PluginOptions, HostWithoutNamesGetsUnknownSection) {
  PluginBundle bundle;
  TestHost& host = bundle.Host();
  host.Vendor = "";
  host.Product = "";
  host.VendorVersion = 0;
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  host.Close(e);
  TNtIniFile ini(bundle.Base() + "options/Plugin.ini");
  // Empty vendor and product with version 0 give the section "Unknown.Unknown.0".
  EXPECT_TRUE(ini.SectionExists("Unknown.Unknown.0"));
}

TEST(PluginOptions, PluginWithoutOptionsFolderWritesNothing) {
  PluginBundle bundle(/*withOptionsFolder=*/false);
  AEffect* e = bundle.Host().Create();
  ASSERT_NE(e, nullptr);
  bundle.Host().Close(e);
  // A bundle built without the options folder gets none created by the plug-in.
  EXPECT_FALSE(std::filesystem::exists(bundle.Base() + "options"));
}

}  // namespace
}  // namespace kelvane::test

namespace kelvane::test {
namespace {

// Returns the bank name stored after the length byte, or an empty string for a chunk shorter than
// 5 bytes or one whose length byte is 128 or more, which marks a two-byte length.
std::string ChunkBankName(TestHost& host, vst::AEffect* e) {
  void* data = nullptr;
  const auto size = host.Dispatch(e, vst::effGetChunk, 0, 0, &data);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size < 5 || bytes[4] >= 128) return "";
  return std::string(reinterpret_cast<const char*>(bytes) + 5, bytes[4]);
}

TEST(PluginOptions, EachHostReopensItsLastBank) {
  PluginBundle bundle;
  TestHost& host = bundle.Host();
  // The copied bank gives the chunk a second valid bank name to switch to.
  std::filesystem::copy_file(bundle.Base() + "banks/default.kel", bundle.Base() + "banks/Live Set.kel");
  host.Product = "HostA";
  vst::AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  // Switch to the other bank through a chunk that names it.
  void* data = nullptr;
  const auto size = host.Dispatch(e, vst::effGetChunk, 0, 0, &data);
  const std::string old(static_cast<const char*>(data), static_cast<size_t>(size));
  const size_t oldLength = static_cast<uint8_t>(old[4]);
  const std::string name = "Live Set.kel";
  // Builds the new chunk from the first 4 bytes, a one-byte length, the new name, and everything
  // after the old name, which assumes the old length took one byte.
  const std::string bytes = old.substr(0, 4) + static_cast<char>(name.size()) + name + old.substr(5 + oldLength);
  std::vector<uint8_t> chunk(bytes.begin(), bytes.end());
  ASSERT_EQ(host.Dispatch(e, vst::effSetChunk, 0, static_cast<vst::VstIntPtr>(chunk.size()), chunk.data()), 1);
  EXPECT_EQ(ChunkBankName(host, e), name);
  host.Close(e);

  // A new instance for the same Product must open the bank its host used last.
  e = host.Create();
  EXPECT_EQ(ChunkBankName(host, e), name) << "the same host gets its last bank back";
  host.Close(e);

  host.Product = "HostB";
  e = host.Create();
  EXPECT_EQ(ChunkBankName(host, e), "default.kel") << "another host keeps its own";
  host.Close(e);
}

}  // namespace
}  // namespace kelvane::test
