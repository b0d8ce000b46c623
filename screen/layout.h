// Colours and the map of where the programs write on the 80x25 screen (1-based column, row).
#pragma once

#include <stdint.h>

constexpr uint8_t COLOUR_BLACK = 0;
constexpr uint8_t COLOUR_BLUE = 1;
constexpr uint8_t COLOUR_RED = 4;
constexpr uint8_t COLOUR_LIGHT_GREY = 7;
constexpr uint8_t COLOUR_LIGHT_CYAN = 11;
constexpr uint8_t COLOUR_LIGHT_RED = 12;
constexpr uint8_t COLOUR_YELLOW = 14;
constexpr uint8_t COLOUR_WHITE = 15;

struct ScreenPos {
  uint8_t column;
  uint8_t row;
};

constexpr ScreenPos POS_BANNER{4, 2};
constexpr ScreenPos POS_IMAGE_NAME{16, 4};
constexpr ScreenPos POS_EC_PROJECT{57, 4};
constexpr ScreenPos POS_CHECKSUM{16, 5};
constexpr ScreenPos POS_EC_VERSION{57, 5};
constexpr ScreenPos POS_AUTOLOAD{16, 6};
constexpr ScreenPos POS_IMAGE_VERSION{56, 6};  // right behind the colon of "Update Ver"
constexpr ScreenPos POS_ERASE_MARK{17, 7};     // + pass number
constexpr ScreenPos POS_PROGRAM_MARK{17, 8};
constexpr ScreenPos POS_VERIFY_MARK{17, 9};
constexpr ScreenPos POS_BYTE_COUNT{57, 9};
constexpr ScreenPos POS_PROGRESS_ROW{1, 11};
constexpr uint8_t PROGRESS_FIRST_COLUMN = 4;
constexpr uint8_t PROGRESS_LAST_COLUMN = 77;
constexpr uint8_t PROGRESS_CELLS = PROGRESS_LAST_COLUMN - PROGRESS_FIRST_COLUMN + 1;  // 74
constexpr uint8_t PROGRESS_ROW = 11;
constexpr ScreenPos POS_STATUS{4, 13};
constexpr ScreenPos POS_POWER_MESSAGE{1, 15};
constexpr ScreenPos POS_NOTICE{1, 16};  // parameter error, countdown and shutdown notice

constexpr char CP437_FULL_BLOCK = '\xDB';
