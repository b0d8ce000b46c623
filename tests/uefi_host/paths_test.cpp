/*
 * Unit tests of the backend's UTF-16 path helpers: appending a character, turning a program's byte
 * name into a firmware path, joining a name to a folder, taking a path's folder, and comparing
 * paths and folders. text() reads a zero-terminated Char16 path back as a u16string. Path copies a
 * test string into a buffer larger than PATH_CAPACITY, so inputs that are too long can still be
 * passed in one piece.
 */
#include "platform/uefi/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using uefi::Char16;
using uefi::PATH_CAPACITY;

std::u16string text(const Char16* path) {
  std::u16string out;
  for (; *path != 0; ++path)
    out.push_back(static_cast<char16_t>(*path));
  return out;
}

// A zero-terminated Char16 copy of `from`, in a full-size path buffer.
struct Path {
  explicit Path(const std::u16string& from) {
    for (size_t i = 0; i < from.size(); ++i)
      chars[i] = from[i];
    chars[from.size()] = 0;
  }
  // The eight spare units hold an input of up to PATH_CAPACITY + 7 characters along with its zero.
  Char16 chars[PATH_CAPACITY + 8] = {};
};

TEST(PathAppend, TurnsSlashesIntoBackslashesAndStopsAtCapacity) {
  Char16 path[PATH_CAPACITY];
  size_t length = 0;
  path[0] = 0;
  // A forward slash is stored as a backslash.
  ASSERT_TRUE(uefi::path_append(path, &length, u'/'));
  EXPECT_EQ(text(path), u"\\");
  // Fills the path to PATH_CAPACITY - 1 characters, leaving the last slot for the zero. The
  // refused append must leave the length, the zero and the last character as they were.
  while (length + 1 < PATH_CAPACITY)
    ASSERT_TRUE(uefi::path_append(path, &length, u'a'));
  EXPECT_EQ(length, PATH_CAPACITY - 1);
  EXPECT_FALSE(uefi::path_append(path, &length, u'b'));
  EXPECT_EQ(length, PATH_CAPACITY - 1);
  EXPECT_EQ(path[PATH_CAPACITY - 1], 0);
  EXPECT_EQ(path[PATH_CAPACITY - 2], u'a');
}

struct NameCase {
  std::string name;
  bool ok;
  std::u16string path;
};

TEST(PathFromName, ConvertsProgramNames) {
  // longest is the most characters that fit with their zero, so adding "y" is one too many.
  const std::string longest(PATH_CAPACITY - 1, 'x');
  const NameCase cases[] = {
      {"ECRom.bin", true, u"ECRom.bin"},
      {"sub/rom.bin", true, u"sub\\rom.bin"},
      {"FS1:\\ZYT\\rom.bin", true, u"FS1:\\ZYT\\rom.bin"},
      {"caf\xE9", true, u"caf\u00E9"},  // a byte past 0x7F is no negative character
      {"", false, u""},
      {longest, true, std::u16string(longest.begin(), longest.end())},
      {longest + "y", false, u""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    Char16 path[PATH_CAPACITY];
    ASSERT_EQ(uefi::path_from_name(c.name.c_str(), path), c.ok);
    if (c.ok) {
      EXPECT_EQ(text(path), c.path);
    }
  }
}

struct JoinCase {
  std::u16string folder;
  std::u16string name;
  bool ok;
  std::u16string path;
};

TEST(PathInFolder, JoinsRelativeNamesOnlyAndChecksTheLength) {
  // This folder leaves room for exactly three more characters and the zero. So "abc" fits, "abcd"
  // does not, and "\abcd" fits because an absolute name ignores the folder.
  const std::u16string folder(PATH_CAPACITY - 4, u'f');
  const JoinCase cases[] = {
      {u"\\ZYT\\", u"ECRom.bin", true, u"\\ZYT\\ECRom.bin"},
      {u"\\ZYT\\", u"sub\\x.bin", true, u"\\ZYT\\sub\\x.bin"},
      {u"\\ZYT\\", u"\\TOP.BIN", true, u"\\TOP.BIN"},
      {u"", u"rom.bin", true, u"rom.bin"},
      {folder, u"abc", true, folder + u"abc"},
      {folder, u"abcd", false, u""},
      {folder, u"\\abcd", true, u"\\abcd"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    const Path folder_path(c.folder);
    const Path name_path(c.name);
    Char16 path[PATH_CAPACITY];
    ASSERT_EQ(uefi::path_in_folder(folder_path.chars, name_path.chars, path), c.ok);
    if (c.ok) {
      EXPECT_EQ(text(path), c.path);
    }
  }
}

TEST(PathFolder, KeepsEverythingUpToTheLastBackslash) {
  // The folder keeps its trailing backslash. A name with no backslash has an empty folder, and a
  // path ending in a backslash is its own folder.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\\EFI\\BOOT\\BOOTX64.EFI", u"\\EFI\\BOOT\\"},
      {u"\\ZYTBURNR.EFI", u"\\"},
      {u"ZYTBURNR.EFI", u""},
      {u"\\ZYT\\", u"\\ZYT\\"},
  };
  for (const auto& [path, folder] : cases) {
    const Path from(path);
    Char16 out[PATH_CAPACITY];
    uefi::path_folder(from.chars, out);
    EXPECT_EQ(text(out), folder);
  }
}

struct SameCase {
  std::u16string a;
  std::u16string b;
  bool same_path;
  bool same_folder;
};

TEST(PathSame, ComparesAsFatDoes) {
  // Letters compare without regard to case. The brace and bracket row catches any comparison that
  // folds every character by that bit, not only letters.
  const SameCase cases[] = {
      {u"\\ZYT\\ECRom.tmp", u"\\ZYT\\ECRom.tmp", true, true},
      {u"\\ZYT\\ECRom.tmp", u"\\zyt\\ECROM.TMP", true, true},
      {u"\\ZYT\\ECRom.tmp", u"\\ZYT\\ECRom.bin", false, true},
      {u"\\ZYT\\ECRom.bin", u"\\ZYT\\ECRom.bin2", false, true},
      {u"\\ZYT\\ECRom.bin", u"\\ZYT\\SUB\\ECRom.bin", false, false},
      {u"\\ZYT\\ECRom.bin", u"\\ZYU\\ECRom.bin", false, false},
      {u"\\ZYT\\{", u"\\ZYT\\[", false, true},  // the case bit apart, but no letters
      {u"ECRom.tmp", u"ECRom.bin", false, true},
  };
  for (const SameCase& c : cases) {
    SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " / " + std::string(c.b.begin(), c.b.end()));
    const Path a(c.a);
    const Path b(c.b);
    EXPECT_EQ(uefi::path_same(a.chars, b.chars), c.same_path);
    // Both helpers are checked in both orders of arguments, so each must give the same answer
    // either way.
    EXPECT_EQ(uefi::path_same(b.chars, a.chars), c.same_path);
    EXPECT_EQ(uefi::path_same_folder(a.chars, b.chars), c.same_folder);
    EXPECT_EQ(uefi::path_same_folder(b.chars, a.chars), c.same_folder);
  }
}

}  // namespace
