#include "screen/templates.h"

namespace {

constexpr char BLANK = ' ';
constexpr char DOUBLE_TOP_LEFT = '\xC9';
constexpr char DOUBLE_TOP_RIGHT = '\xBB';
constexpr char DOUBLE_BOTTOM_LEFT = '\xC8';
constexpr char DOUBLE_BOTTOM_RIGHT = '\xBC';
constexpr char DOUBLE_HORIZONTAL = '\xCD';
constexpr char DOUBLE_VERTICAL = '\xBA';
constexpr char DOUBLE_TEE_RIGHT = '\xCC';
constexpr char DOUBLE_TEE_LEFT = '\xB9';
constexpr char DOUBLE_SINGLE_TEE_RIGHT = '\xC7';
constexpr char DOUBLE_SINGLE_TEE_LEFT = '\xB6';
constexpr char SINGLE_TOP_LEFT = '\xDA';
constexpr char SINGLE_TOP_RIGHT = '\xBF';
constexpr char SINGLE_BOTTOM_LEFT = '\xC0';
constexpr char SINGLE_BOTTOM_RIGHT = '\xD9';
constexpr char SINGLE_HORIZONTAL = '\xC4';
constexpr char SINGLE_VERTICAL = '\xB3';
constexpr char LIGHT_SHADE = '\xB0';
constexpr char MEDIUM_SHADE = '\xB1';
constexpr char FULL_BLOCK = '\xDB';
constexpr char SMALL_DOT = '\xF9';

// Writes into a row by 1-based column.
class Row {
 public:
  explicit Row(char* out) : out_(out) { fill(1, TEMPLATE_WIDTH, BLANK); }
  Row& fill(uint8_t first, uint8_t last, char c) {
    for (uint8_t column = first; column <= last; ++column)
      out_[column - 1] = c;
    return *this;
  }
  Row& put(uint8_t column, char c) { return fill(column, column, c); }
  Row& text(uint8_t column, const char* s) {
    for (; *s != '\0' && column <= TEMPLATE_WIDTH; ++s, ++column)
      out_[column - 1] = *s;
    return *this;
  }
  // A row between the double side bars.
  Row& framed() { return put(1, DOUBLE_VERTICAL).put(TEMPLATE_WIDTH, DOUBLE_VERTICAL); }
  Row& edge(char left, char fill_char, char right) {
    return put(1, left).fill(2, TEMPLATE_WIDTH - 1, fill_char).put(TEMPLATE_WIDTH, right);
  }

 private:
  char* out_;
};

// The word UPDATE in block letters: runs of full blocks on rows 4-8 of the logo page, each
// followed by a one-cell shadow.
struct BlockRun {
  uint8_t first;
  uint8_t last;
};
constexpr BlockRun LOGO_ROW_4[] = {{6, 7},   {12, 13}, {18, 25}, {30, 36},
                                   {46, 47}, {56, 63}, {68, 75}};
constexpr BlockRun LOGO_ROW_5[] = {{6, 7},   {12, 13}, {18, 19}, {24, 25}, {30, 31},
                                   {36, 37}, {45, 48}, {59, 60}, {68, 68}};
constexpr BlockRun LOGO_ROW_6[] = {{6, 7},   {12, 13}, {18, 25}, {30, 31}, {36, 37},
                                   {44, 45}, {48, 49}, {59, 60}, {68, 74}};
constexpr BlockRun LOGO_ROW_7[] = {{6, 7},   {12, 13}, {18, 19}, {30, 31},
                                   {36, 37}, {43, 50}, {59, 60}, {68, 68}};
constexpr BlockRun LOGO_ROW_8[] = {{6, 13},  {18, 19}, {30, 36}, {42, 43},
                                   {50, 51}, {59, 60}, {68, 75}};

template <unsigned N>
void logo_row(Row& row, const BlockRun (&runs)[N]) {
  for (const BlockRun& run : runs) {
    row.fill(run.first, run.last, FULL_BLOCK).put(static_cast<uint8_t>(run.last + 1), MEDIUM_SHADE);
  }
}

void progress_row(Row& row) {
  row.framed().put(3, SINGLE_VERTICAL).fill(4, 77, LIGHT_SHADE).put(78, SINGLE_VERTICAL);
}

}  // namespace

const char MAIN_SCREEN_TEMPLATE_TITLE[] =
    "Flash Memory Download Utility for 2'nd EC        Revision : 1.0  2012/10/03";

void main_screen_row(MainPage page, uint8_t row_number, char out[TEMPLATE_WIDTH]) {
  Row row(out);
  const bool info = page == MainPage::Info;
  switch (row_number) {
    case 1:
      row.edge(DOUBLE_TOP_LEFT, DOUBLE_HORIZONTAL, DOUBLE_TOP_RIGHT);
      break;
    case 2:
      row.framed().text(4, MAIN_SCREEN_TEMPLATE_TITLE);
      break;
    case 3:
      row.edge(DOUBLE_TEE_RIGHT, DOUBLE_HORIZONTAL, DOUBLE_TEE_LEFT);
      break;
    case 4:
      row.framed();
      if (info) {
        row.text(4, "File Name :").text(42, "Project Name :");
      } else {
        logo_row(row, LOGO_ROW_4);
      }
      break;
    case 5:
      row.framed();
      if (info) {
        row.text(4, "Check Sum :").text(42, "Old ZYT Ver  :");
      } else {
        logo_row(row, LOGO_ROW_5);
      }
      break;
    case 6:
      row.framed();
      if (info) {
        row.text(42, "Update Ver   :");
      } else {
        logo_row(row, LOGO_ROW_6);
      }
      break;
    case 7:
      row.framed();
      if (info) {
        row.text(4, "Erase Blocks").fill(17, 32, SMALL_DOT);
      } else {
        logo_row(row, LOGO_ROW_7);
      }
      break;
    case 8:
      row.framed();
      if (info) {
        row.text(4, "Program Data").fill(17, 32, SMALL_DOT);
      } else {
        logo_row(row, LOGO_ROW_8);
      }
      break;
    case 9:
      row.framed();
      if (info) row.text(4, "Verify  Data").fill(17, 32, SMALL_DOT).text(42, "Flash Bytes  :");
      break;
    case 10:
      row.framed().put(3, SINGLE_TOP_LEFT).fill(4, 77, SINGLE_HORIZONTAL).put(78, SINGLE_TOP_RIGHT);
      break;
    case 11:
      progress_row(row);
      break;
    case 12:
      row.framed()
          .put(3, SINGLE_BOTTOM_LEFT)
          .fill(4, 77, SINGLE_HORIZONTAL)
          .put(78, SINGLE_BOTTOM_RIGHT);
      break;
    case 13:
      row.framed();
      break;
    default:
      row.edge(DOUBLE_BOTTOM_LEFT, DOUBLE_HORIZONTAL, DOUBLE_BOTTOM_RIGHT);
      break;
  }
}

void usage_screen_row(uint8_t row_number, char out[TEMPLATE_WIDTH]) {
  Row row(out);
  switch (row_number) {
    case 1:
      row.edge(DOUBLE_TOP_LEFT, DOUBLE_HORIZONTAL, DOUBLE_TOP_RIGHT);
      break;
    case 2:
      row.framed().text(4, "Flash Memory Download Utility for 2'nd EC").text(69, "Rev : 1.0");
      break;
    case 3:
      row.framed().text(4, "EC flash tools, rebuilt on a virtual board").text(69, "2012/10/03");
      break;
    case 4:
      row.edge(DOUBLE_SINGLE_TEE_RIGHT, SINGLE_HORIZONTAL, DOUBLE_SINGLE_TEE_LEFT);
      break;
    case 6:
      row.framed().text(4, "USAGE : ZYTBURNR romfile");
      break;
    case 8:
      row.framed().text(10, "romfile - Specify the file to flash");
      break;
    case 10:
      row.edge(DOUBLE_BOTTOM_LEFT, DOUBLE_HORIZONTAL, DOUBLE_BOTTOM_RIGHT);
      break;
    default:  // rows 5, 7 and 9
      row.framed();
      break;
  }
}

void progress_row_template(char out[TEMPLATE_WIDTH]) {
  Row row(out);
  progress_row(row);
}
