#include "apps/ecsim/dumps.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class EcsimDumps : public ::testing::Test {
 protected:
  EcsimDumps() {
    console.set_foreground(14);
    console.set_background(1);
    console.move_cursor(79, 1);
    console.write("\xC9\xBB");  // the last two cells of row 1
    console.move_cursor(1, 3);
    console.set_foreground(12);
    console.set_background(0);
    console.write("Flash \"Error\" \\ !");
    console.move_cursor(5, 7);
    console.set_cursor_shape(0x2B, 0x0C);
  }
  sim::Console console;
};

TEST_F(EcsimDumps, TextIs25LinesOf80CharactersInUtf8) {
  const std::string text = ecsim::screen_text(console);
  EXPECT_EQ(count(text, "\n"), 25);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.substr(line.size() - 6), "\u2554\u2557");  // box corners, 3 bytes each
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line, "Flash \"Error\" \\ !" + std::string(63, ' '));
}

TEST_F(EcsimDumps, JsonHasRowsColoursAndCursor) {
  const std::string json = ecsim::screen_json(console);
  EXPECT_NE(json.find("\"rows\": ["), std::string::npos);
  EXPECT_NE(json.find("\"Flash \\\"Error\\\" \\\\ !"), std::string::npos);
  EXPECT_NE(json.find("\"cursor\": [5, 7]"), std::string::npos);
  EXPECT_NE(json.find("\"cursor_visible\": false"), std::string::npos);
  // 25 rows of 80 numbers for each of fg and bg.
  const auto fg = json.substr(json.find("\"fg\""), json.find("\"bg\"") - json.find("\"fg\""));
  EXPECT_EQ(count(fg, "["), 26);
  EXPECT_EQ(count(fg, ","), 25 * 79 + 24 + 1);
  EXPECT_NE(fg.find("[7,7,7"), std::string::npos);
  EXPECT_NE(fg.find("[12,12,12,12,12"), std::string::npos);
  EXPECT_NE(fg.find(",14,14]"), std::string::npos);
}

TEST_F(EcsimDumps, AnsiCarriesTheColoursOfTheCells) {
  const std::string ansi = ecsim::screen_ansi(console);
  EXPECT_NE(ansi.find("\x1b[93;44m\u2554"), std::string::npos);  // yellow on blue
  EXPECT_NE(ansi.find("\x1b[91;40mFlash"), std::string::npos);   // light red on black
  EXPECT_EQ(count(ansi, "\x1b[0m\n"), 25);
}

TEST_F(EcsimDumps, HtmlIsASelfContainedPageWithTheExactColours) {
  const std::string html = ecsim::screen_html(console, "a <screen>");
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<title>a &lt;screen&gt;</title>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos);  // nothing fetched from elsewhere
  // Yellow on blue for the corners, light red on black for the text, grey on black elsewhere.
  EXPECT_NE(html.find("color:#FFFF55;background:#0000AA\">\u2554\u2557"), std::string::npos);
  EXPECT_NE(html.find("color:#FF5555;background:#000000\">Flash &quot;Error&quot; \\ !</span>"),
            std::string::npos);
  EXPECT_NE(html.find("color:#AAAAAA;background:#000000"), std::string::npos);
  EXPECT_EQ(count(html, "\n"), 25 + count(html.substr(0, html.find("<pre")), "\n") + 1);
}

TEST_F(EcsimDumps, DumpFormatFollowsTheFileName) {
  EXPECT_EQ(ecsim::screen_dump(console, "s.txt"), ecsim::screen_text(console));
  EXPECT_EQ(ecsim::screen_dump(console, "s.json"), ecsim::screen_json(console));
  EXPECT_EQ(ecsim::screen_dump(console, "s.ans"), ecsim::screen_ansi(console));
  EXPECT_EQ(ecsim::screen_dump(console, "s.html"), ecsim::screen_html(console, "s.html"));
  EXPECT_EQ(ecsim::screen_dump(console, "s.png"), std::nullopt);
}

TEST(EcsimTrace, RawLinesHaveTimeDirectionWidthPortValueAndRepeats) {
  sim::IoBus bus;
  bus.set_recording(true);
  bus.set_merge_repeated_reads(true);
  bus.write(0x66, sim::Width::W8, 0x92, 5);
  bus.read(0x66, sim::Width::W8, 6);
  bus.read(0x66, sim::Width::W8, 7);
  bus.write(0xCF8, sim::Width::W32, 0x8000F880, 8);
  bus.write(0xCFC, sim::Width::W16, 0x3321, 9);
  std::ostringstream out;
  ecsim::write_raw_trace(out, bus);
  EXPECT_EQ(out.str(),
            "5 out 8 0x0066 0x92\n"
            "6 in 8 0x0066 0xFF x2\n"
            "8 out 32 0x0CF8 0x8000F880\n"
            "9 out 16 0x0CFC 0x3321\n");
}

}  // namespace
