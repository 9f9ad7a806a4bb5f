/*
 * Checks the rules for settings text in sections of key=value lines, first on strings in memory
 * and then on files. Finding and setting must agree on which line counts: the first section of
 * that name and the first such key in it, with case ignored. The string tests run through tables
 * of input and expected result, while the file tests add defaults, buffer sizes, number conversion
 * and what a write leaves on disk. A refused or failed write must leave the old bytes as they
 * were.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/test_support.h"

namespace {

// An expected std::nullopt means that the key was not found, which differs from an empty string:
// "k=" is found and has an empty value.
struct LookupCase {
  const char* name;
  std::string contents;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

}  // namespace

TEST(profile_find_value, lookup_rules) {
  // The search does not go on into a second section of the same name: with x in [A] and k in a
  // later [a], k is not found. Blanks are trimmed from names and values, and then at most one
  // matching pair of quotes is removed, so ""x"" gives "x" with its inner quotes.
  const LookupCase cases[] = {
      {"plain", "[A]\nk=v\n", "A", "k", "v"},
      {"section and key ignore case", "[Define]\nSound=ON\n", "DEFINE", "SOUND", "ON"},
      {"names trimmed", "  [ Define ]  \n   MAX MAGAZINE   =  20  \n", "Define", "MAX MAGAZINE", "20"},
      {"value trimmed of tabs", "[A]\nk=\t x y \t\n", "A", "k", "x y"},
      {"first key wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
      {"first section wins", "[A]\nx=1\n[a]\nk=2\n", "A", "k", std::nullopt},
      {"key of another section", "[A]\nk=1\n[B]\nj=2\n", "B", "k", std::nullopt},
      {"missing section", "[A]\nk=1\n", "Z", "k", std::nullopt},
      {"key before any section", "k=1\n[A]\n", "A", "k", std::nullopt},
      {"double quotes stripped", "[A]\nk=\"a b\"\n", "A", "k", "a b"},
      {"single quotes stripped", "[A]\nk='a b'\n", "A", "k", "a b"},
      {"one pair only", "[A]\nk=\"\"x\"\"\n", "A", "k", "\"x\""},
      {"mismatched quotes kept", "[A]\nk=\"x'\n", "A", "k", "\"x'"},
      {"lone quote kept", "[A]\nk=\"\n", "A", "k", "\""},
      {"inner quotes kept", "[A]\nk=a\"b\"\n", "A", "k", "a\"b\""},
      {"empty value", "[A]\nk=\n", "A", "k", ""},
      {"comment line", "[A]\n;k=1\n", "A", "k", std::nullopt},
      {"indented comment", "[A]\n   ; k=1\n", "A", "k", std::nullopt},
      {"semicolon later is text", "[A]\nk=5 ; five\n", "A", "k", "5 ; five"},
      {"second '=' belongs to the value", "[A]\nk=a=b\n", "A", "k", "a=b"},
      {"key without '='", "[A]\nk\n", "A", "k", std::nullopt},
      {"unclosed bracket is no section", "[A\nk=1\n", "A", "k", std::nullopt},
      {"CR LF line ends", "[A]\r\nk=v\r\nj=w\r\n", "A", "j", "w"},
      {"last line without line end", "[A]\nk=v", "A", "k", "v"},
      {"byte-order mark", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
      {"no prefix match of keys", "[A]\nNEW CONTROL POINTD=CURRENT\n", "A", "NEW CONTROL POINT", std::nullopt},
  };
  // The case's name is printed on a mismatch, as the loop alone would not tell which row failed.
  for (const LookupCase& c : cases)
    EXPECT_EQ(profile_find_value(c.contents, c.section, c.key), c.expected) << c.name;
}

namespace {

// Both texts are whole files, so a change to a byte outside the edited setting fails the case too.
struct EditCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

}  // namespace

TEST(profile_set_value, splices_only_what_it_sets) {
  // A new key goes right after the section's last setting, so the blank line and "; about B" stay
  // with the section that follows. A new section goes to the end with one blank line before it,
  // unless a blank line is already there or the text is empty. Added lines take over the CR LF
  // endings of the text.
  const EditCase cases[] = {
      {"in place, spacing and CR LF kept", "[A]\r\n  Key =  old  \r\nz=1\r\n", "a", "KEY", "new",
       "[A]\r\n  Key =  new  \r\nz=1\r\n"},
      {"empty value filled", "[A]\nk=\n", "A", "k", "v", "[A]\nk=v\n"},
      {"quoted value replaced whole", "[A]\nk=\"old\"\n", "A", "k", "new", "[A]\nk=new\n"},
      {"first of two keys", "[A]\nk=1\nk=2\n", "A", "k", "9", "[A]\nk=9\nk=2\n"},
      {"appended after the last setting", "[A]\nk=1\n\n; about B\n[B]\nj=2\n", "A", "n", "3",
       "[A]\nk=1\nn=3\n\n; about B\n[B]\nj=2\n"},
      {"appended to the last section without line end", "[A]\nk=1", "A", "n", "3", "[A]\nk=1\nn=3\n"},
      {"section without keys", "[A]\n[B]\n", "A", "n", "3", "[A]\nn=3\n[B]\n"},
      {"first of two sections", "[A]\nk=1\n[B]\n[a]\nk=2\n", "A", "n", "3", "[A]\nk=1\nn=3\n[B]\n[a]\nk=2\n"},
      {"new section at the end", "[A]\nk=1\n", "B", "j", "2", "[A]\nk=1\n\n[B]\nj=2\n"},
      {"new section after a blank line", "[A]\nk=1\n\n", "B", "j", "2", "[A]\nk=1\n\n[B]\nj=2\n"},
      {"new section, no final line end", "; x", "B", "j", "2", "; x\n\n[B]\nj=2\n"},
      {"new section in CR LF", "[A]\r\nk=1\r\n", "B", "j", "2", "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n"},
      {"empty text", "", "B", "j", "2", "[B]\nj=2\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2", "\xEF\xBB\xBF[A]\nk=2\n"},
  };
  for (const EditCase& c : cases) {
    // The text is edited in place, so each row works on a copy of its constant input.
    std::string text = c.before;
    EXPECT_EQ(profile_set_value(text, c.section, c.key, c.value), kProfileWritten) << c.name;
    EXPECT_EQ(text, c.after) << c.name;
  }
}

TEST(profile_set_value, refuses_names_that_would_break_the_file) {
  // Written out, these would be read back as something else: key "k=x" with value "v" gives
  // "k=x=v", which is key k with value "x=v". A line break in a value would start a second
  // setting. The key " ;k" shows that leading blanks do not hide a semicolon.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "", "v"},         {"A", "k=x", "v"},     {"A", ";k", "v"},  {"A", "[k", "v"},
      {"A]", "k", "v"},       {"A\n", "k", "v"},     {"A", "k\r", "v"}, {"A", "k", "v\nw=1"},
      {"A", " ;k", "v"},      {"A", "  ", "v"},
  };
  for (const auto& c : cases) {
    std::string text = "[A]\nk=1\n";
    EXPECT_EQ(profile_set_value(text, c.section, c.key, c.value), kProfileBadName) << c.key << c.value;
    // A refusal comes without a partial edit: the text is the same as before the call.
    EXPECT_EQ(text, "[A]\nk=1\n");
  }
}

TEST(profile_read_string, missing_file_or_key_gives_the_default) {
  TempDir dir;
  const std::string missing = dir.file("none.ini");
  // A file that does not exist is no error for a reader; it counts as one without the key.
  EXPECT_EQ(profile_read_string(missing, "A", "k", "dflt", 256), "dflt");
  const std::string path = dir.write("a.ini", "[A]\nk=v\n");
  EXPECT_EQ(profile_read_string(path, "A", "other", "dflt", 256), "dflt");
  EXPECT_EQ(profile_read_string(path, "A", "k", "dflt", 256), "v");
  // Windows removes the default's trailing blanks, not its leading ones.
  EXPECT_EQ(profile_read_string(path, "A", "other", "  d  ", 256), "  d");
}

TEST(profile_read_string, truncates_to_the_callers_buffer) {
  TempDir dir;
  const std::string path = dir.write("a.ini", "[A]\nk=\"abcdef\"\n");
  // The size includes the terminating null of a C buffer: 4 leaves room for "abc", 7 is the first
  // to hold all six letters, and 0 and 1 both give an empty string.
  const struct {
    std::size_t size;
    const char* expected;
  } cases[] = {{0, ""}, {1, ""}, {2, "a"}, {4, "abc"}, {6, "abcde"}, {7, "abcdef"}, {100, "abcdef"}};
  for (const auto& c : cases) {
    // The quotes are removed before the cut, otherwise size 4 would give a quote and two letters.
    EXPECT_EQ(profile_read_string(path, "A", "k", "", c.size), c.expected) << c.size;
    // The default is cut to the same size as a value that was found.
    EXPECT_EQ(profile_read_string(path, "A", "none", "abcdef", c.size), c.expected) << c.size;
  }
}

TEST(profile_read_int, converts_like_atoi_and_defaults_when_missing_or_empty) {
  TempDir dir;
  const std::string path = dir.write(
      "a.ini", "[S]\na=12\nb= -7\nc=+5\nd=12abc\ne=abc\nf=\ng=99999999999\nh=0x10\ni=\"42\"\n");
  // The default of -1 tells the two kinds of nothing apart: the empty f gives -1, while e has text
  // without digits and gives 0. Conversion stops at the first character that does not belong to a
  // decimal number, so 12abc is 12 and 0x10 is 0. A number too large for the type stops at
  // INT_MAX.
  const struct {
    const char* key;
    int32_t expected;
  } cases[] = {{"a", 12}, {"b", -7},      {"c", 5}, {"d", 12},        {"e", 0},
               {"f", -1}, {"g", INT_MAX}, {"h", 0}, {"missing", -1}, {"i", 42}};
  for (const auto& c : cases) EXPECT_EQ(profile_read_int(path, "S", c.key, -1), c.expected) << c.key;
}

TEST(profile_write_string, round_trip_keeps_every_other_byte) {
  TempDir dir;
  // Mixes what a rewrite could easily lose: blanks around a value, an indented comment, a line
  // without an equals sign, a line with only a tab, and a last line without a line end.
  const std::string before =
      "; korvan settings\r\n"
      "\r\n"
      "[Table]\r\n"
      "TOOL_TABLE = atc.ttl   \r\n"
      "  ; indented note\r\n"
      "[Define]\r\n"
      "SOUND=OFF\r\n"
      "odd   line without equals\r\n"
      "\t\r\n"
      "[Save]\r\n"
      "X=10";
  const std::string path = dir.write("korvan.ini", before);
  // Four separate writes, each working on the result of the one before: a value replaced, a key
  // added in the middle, a key added to the last section, and a new section.
  ASSERT_EQ(profile_write_string(path, "TABLE", "tool_table", "mill.ttl"), kProfileWritten);
  ASSERT_EQ(profile_write_string(path, "Define", "MAX MAGAZINE", "40"), kProfileWritten);
  ASSERT_EQ(profile_write_string(path, "Save", "Y", "20"), kProfileWritten);
  ASSERT_EQ(profile_write_string(path, "Sync", "SYNC NO", "2"), kProfileWritten);
  // MAX MAGAZINE lands after the odd line but before the line with the tab, so a line without an
  // equals sign counts as content and a blank one does not. X=10 gets the line end it lacked,
  // because Y=20 needs a line of its own.
  const std::string after =
      "; korvan settings\r\n"
      "\r\n"
      "[Table]\r\n"
      "TOOL_TABLE = mill.ttl   \r\n"
      "  ; indented note\r\n"
      "[Define]\r\n"
      "SOUND=OFF\r\n"
      "odd   line without equals\r\n"
      "MAX MAGAZINE=40\r\n"
      "\t\r\n"
      "[Save]\r\n"
      "X=10\r\n"
      "Y=20\r\n"
      "\r\n"
      "[Sync]\r\n"
      "SYNC NO=2\r\n";
  EXPECT_EQ(read_file(path), after);
  EXPECT_EQ(profile_read_string(path, "table", "TOOL_TABLE", "", 256), "mill.ttl");
  EXPECT_EQ(profile_read_int(path, "save", "y", 0), 20);
}

TEST(profile_write_string, creates_a_missing_file_and_leaves_no_temporary) {
  TempDir dir;
  const std::string path = dir.file("new.ini");
  ASSERT_EQ(profile_write_string(path, "Save", "DISPLAY", "1"), kProfileWritten);
  // With no text to take a line ending from, a new file gets plain LF, and its first section has
  // no blank line before it.
  EXPECT_EQ(read_file(path), "[Save]\nDISPLAY=1\n");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // One entry means that only the settings file is left in the folder.
  EXPECT_EQ(entries, 1);
}

TEST(profile_write_string, failure_leaves_the_old_file) {
  TempDir dir;
  // No write permission bit stands for the read-only attribute, also for root.
  const std::string path = dir.write("ro.ini", "[A]\nk=1\n");
  // Replacing a file by rename needs write permission on the folder, not on the file, so this mode
  // alone would not stop such a replacement.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  std::string error;
  EXPECT_EQ(profile_write_string(path, "A", "k", "2", &error), kProfileWriteFailed);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_file(path), "[A]\nk=1\n");
  // A folder that does not exist cannot hold the file.
  EXPECT_EQ(profile_write_string(dir.file("none/x.ini"), "A", "k", "2"), kProfileWriteFailed);
  EXPECT_FALSE(file_exists(dir.file("none/x.ini")));
}

TEST(profile_write_strings, all_or_nothing) {
  TempDir dir;
  const std::string path = dir.write("a.ini", "[A]\nk=1\n");
  // The first setting is valid and the second is not. Since k still reads 1 afterwards, the good
  // one was not written on its own.
  const std::vector<ProfileSetting> bad = {{"A", "k", "2"}, {"A", "j=", "3"}};
  EXPECT_EQ(profile_write_strings(path, bad), kProfileBadName);
  EXPECT_EQ(read_file(path), "[A]\nk=1\n");
  // The settings are applied in order to one text: k is changed, [B] is added at the end, and m
  // then still goes into [A] after k, not to the end of the file.
  const std::vector<ProfileSetting> good = {{"A", "k", "2"}, {"B", "j", "3"}, {"A", "m", "4"}};
  EXPECT_EQ(profile_write_strings(path, good), kProfileWritten);
  EXPECT_EQ(read_file(path), "[A]\nk=2\nm=4\n\n[B]\nj=3\n");
}

TEST(profile_write_string, keeps_permissions_and_symbolic_links) {
  TempDir dir;
  const std::string target = dir.write("real.ini", "[A]\nk=1\n");
  // Under a common umask such as 022 a new file would not get 0640, so finding this mode later
  // shows that the old one was carried over.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string link = dir.file("link.ini");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // The write goes through the link to the file behind it. A rename onto the link's own name would
  // leave a regular file there and the real file unchanged.
  ASSERT_EQ(profile_write_string(link, "A", "k", "2"), kProfileWritten);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target), "[A]\nk=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask 07777 also takes in the set-user, set-group and sticky bits, so none of them may
  // appear.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(profile_write_string, value_read_back_without_surrounding_blanks_or_quotes) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  // The value is stored just as given, blanks and quotes included, but reading trims the blanks
  // and then removes the quotes. A value with such an outer layer therefore does not come back as
  // it was written.
  ASSERT_EQ(profile_write_string(path, "A", "k", "  'x'  "), kProfileWritten);
  EXPECT_EQ(read_file(path), "[A]\nk=  'x'  \n");
  EXPECT_EQ(profile_read_string(path, "A", "k", "", 256), "x");
}

TEST(profile_result_name, names_every_code) {
  // Compares the characters; == on C strings would compare addresses.
  EXPECT_STREQ(profile_result_name(kProfileWritten), "written");
  EXPECT_STREQ(profile_result_name(kProfileWriteFailed), "write failed");
  EXPECT_STREQ(profile_result_name(kProfileBadName), "bad name");
}
