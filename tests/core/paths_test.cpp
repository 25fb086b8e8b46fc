/*
 * Tests the path helpers and the folder layout: joining a folder and a name, telling absolute
 * names apart, splitting names into parts, and the folders TFolders::FromBase derives from a base
 * path.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include "core/folders.h"

namespace kelvane {
namespace {

TEST(Paths, AbsoluteAndRelativeNames) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/opt/K/data/", "default.wav", "/opt/K/data/default.wav"},
      {"/opt/K/data", "loops\\kick.wav", "/opt/K/data/loops/kick.wav"},
      {"/opt/K/data/", "/home/u/a.wav", "/home/u/a.wav"},
      {"/opt/K/data/", "C:\\Samples\\a.wav", "C:/Samples/a.wav"},
  };
  // The folder gets a slash when it lacks one, and backslashes become slashes. A name that is
  // already absolute, in Unix or drive-letter form, replaces the folder.
  for (const Case& c : cases) EXPECT_EQ(ExpandFileName(c.folder, c.name), c.expected) << c.name;
  EXPECT_TRUE(IsAbsolutePath("/a"));
  EXPECT_TRUE(IsAbsolutePath("D:\\a"));
  EXPECT_FALSE(IsAbsolutePath("a/b"));
}

TEST(Paths, NameParts) {
  EXPECT_EQ(ExtractFileName("C:\\Banks\\My.kel"), "My.kel");
  EXPECT_EQ(ExtractFileName("/a/b/c.kel"), "c.kel");
  EXPECT_EQ(ExtractFilePath("/a/b/c.kel"), "/a/b/");
  // A dot in a folder name is not an extension.
  EXPECT_EQ(ExtractFileExt("/a/b.c/d"), "");
  EXPECT_EQ(ExtractFileExt("x.AIFF"), ".AIFF");
  EXPECT_EQ(ChangeFileExt("/a/pad.kvp", ".wav"), "/a/pad.wav");
}

TEST(Folders, LayoutBesideTheLibrary) {
  const TFolders f = TFolders::FromBase("/plugins/Synth");
  // FromBase adds the trailing slash, and every other folder and file sits directly under the
  // base.
  EXPECT_EQ(f.Base, "/plugins/Synth/");
  EXPECT_EQ(f.Banks, "/plugins/Synth/banks/");
  EXPECT_EQ(f.Banks + "default.kel", "/plugins/Synth/banks/default.kel");
  EXPECT_EQ(f.OptionsFile, "/plugins/Synth/options/Plugin.ini");
  EXPECT_EQ(f.Data, "/plugins/Synth/data/");
  EXPECT_EQ(f.Presets, "/plugins/Synth/presets/");
  EXPECT_EQ(f.Tuning, "/plugins/Synth/tuning/");
  EXPECT_EQ(f.Envelopes, "/plugins/Synth/envelopes/");
  EXPECT_EQ(f.HelpFile, "/plugins/Synth/help.chm");
  EXPECT_EQ(f.BankEditor, "/plugins/Synth/KelvaneBankEditor.exe");
}

}  // namespace
}  // namespace kelvane
