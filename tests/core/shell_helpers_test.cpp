/*
 * Checks the small shell helpers: text-to-boolean conversion, file-name cleaning, case-insensitive
 * comparison, the busy-file test, and the calls that go through the user-interface service. A
 * test::ScriptedUi created at the start of a test receives those calls. It records messages,
 * clipboard text and file dialogs, and answers from values the test sets beforehand, such as
 * ShellOpenSucceeds or a queued file name.
 */
#include "core/shell_helpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kelvane {
namespace {

TEST(ShellHelpers, TextToBoolean) {
  // Per the table, any integer above zero and "true" in any case give true, even an integer too
  // large for 64 bits. Zero, negatives, decimals, a leading space and other words give false.
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"1", true},   {"2", true},   {"True", true},  {"TRUE", true}, {"true", true},
               {"0", false},  {"-1", false}, {"yes", false},  {"", false},    {"False", false},
               {"99999999999999999999", true}, {"1.5", false}, {" 1", false}};
  for (const Case& c : cases) EXPECT_EQ(StrToBool(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(BoolToStr(true), "True");
  EXPECT_EQ(BoolToStr(false), "False");
}

TEST(ShellHelpers, SafeFileName) {
  EXPECT_EQ(SafeFileName("Lead:Glass<2>"), "Lead-Glass-2-");
  EXPECT_EQ(SafeFileName("a\"b*c/d:e<f>g?h[i\\j]k|l"), "a-b-c-d-e-f-g-h-i-j-k-l");
  EXPECT_EQ(SafeFileName("Pad Évolué (2)"), "Pad Évolué (2)");
}

TEST(ShellHelpers, SameTextIgnoresCase) {
  // Case may differ, but the lengths must match.
  EXPECT_TRUE(SameText("Default.WAV", "default.wav"));
  EXPECT_FALSE(SameText("default.wav", "default.wa"));
}

TEST(ShellHelpers, FileIsBusyWhileSomeoneWrites) {
  test::TempDir dir;
  const std::string name = dir.File("bank.kel");
  EXPECT_TRUE(FileIsBusy(name)) << "a missing file counts as busy";
  test::WriteFileBytes(name, "data");
  EXPECT_FALSE(FileIsBusy(name));
  const int fd = ::open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // An exclusive flock held on another descriptor of the same file makes it busy; closing that
  // descriptor releases the lock.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(FileIsBusy(name));
  ::close(fd);
  EXPECT_FALSE(FileIsBusy(name));
}

TEST(ShellHelpers, OpenUrlFailureWarnsAndCopiesTheAddress) {
  test::ScriptedUi ui;
  // With the shell open made to fail, OpenURL returns false, shows one warning under the program's
  // caption and puts the address on the clipboard.
  ui->ShellOpenSucceeds = false;
  EXPECT_FALSE(OpenURL("https://example.org/banks"));
  ASSERT_EQ(ui->Messages().size(), 1u);
  EXPECT_EQ(ui->Messages()[0].Text,
            "Page open error in the browser by default.\r\nThe address of the link is copied in a clipboard.");
  EXPECT_EQ(ui->Messages()[0].Caption, "Kelvane");
  EXPECT_EQ(ui->Clipboard(), "https://example.org/banks");

  // Clear drops what was recorded, so the success case starts with no messages.
  ui->Clear();
  ui->ShellOpenSucceeds = true;
  EXPECT_TRUE(OpenURL("https://example.org/"));
  EXPECT_TRUE(ui->Messages().empty());
}

TEST(ShellHelpers, OpenDocumentFailureNamesTheFile) {
  test::ScriptedUi ui;
  // Left as constructed, the scripted UI makes the open fail, and the message quotes the path.
  EXPECT_FALSE(OpenDocument("/opt/help.chm"));
  ASSERT_EQ(ui->Messages().size(), 1u);
  EXPECT_EQ(ui->Messages()[0].Text, "Can't open file \"/opt/help.chm\"!");
}

TEST(ShellHelpers, FileDialogGoesThroughTheService) {
  test::ScriptedUi ui;
  std::string name = "Pad.kvp";
  // No file name is queued, so the dialog reports cancel and the name is left unchanged.
  EXPECT_FALSE(ExecuteFileDialog("kvp", "Presets|*.kvp", "/tmp", "Save Preset", name, true));
  EXPECT_EQ(name, "Pad.kvp");
  ui->QueueFileName("/tmp/Other.kvp");
  EXPECT_TRUE(ExecuteFileDialog("kvp", "Presets|*.kvp", "/tmp", "Save Preset", name, true));
  EXPECT_EQ(name, "/tmp/Other.kvp");
  // Both calls reach the service. The second is recorded as a save dialog with the filter that was
  // passed in.
  ASSERT_EQ(ui->FileDialogs().size(), 2u);
  EXPECT_TRUE(ui->FileDialogs()[1].Save);
  EXPECT_EQ(ui->FileDialogs()[1].Filter, "Presets|*.kvp");
}

}  // namespace
}  // namespace kelvane
