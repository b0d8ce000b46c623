// The 80x25 text console and the keyboard on UEFI firmware: the firmware's text output in mode
// 0 (80x25) with the DOS colour attributes, code page 437 drawn as Unicode, a teletype cursor of
// our own, and keys mapped to PC scan codes.
#include "platform/console.h"
#include "charset/cp437.h"
#include "platform/bios.h"
#include "platform/uefi/uefi_env.h"

namespace uefi {
namespace {

// What is drawn for each byte: the table's character where the firmware has a glyph for it (on
// every console it mirrors to), otherwise a near one or '?'.
uint16_t glyphs[256];

uint8_t column = 1;  // the teletype cursor, 1-based
uint8_t row = 1;
uint8_t foreground = 7;
uint8_t background = 0;
UINTN attribute_set = ~UINTN{0};  // the attribute last given to the firmware

SIMPLE_TEXT_OUTPUT_INTERFACE* out() {
  return env.system->ConOut;
}

// The firmware's font (the HII font protocol, which the graphics console draws with). Only its
// glyph lookup is used; the members before it are not called.
struct HiiImageOutput {
  UINT16 width;
  UINT16 height;
  void* bitmap;
};
struct HiiFont {
  void* string_to_image;
  void* string_id_to_image;
  EFI_STATUS(EFIAPI* get_glyph)
  (const HiiFont* self, CHAR16 character, const void* string_info, HiiImageOutput** image,
   UINTN* baseline);
  void* get_font_info;
};
HiiFont* font = nullptr;

// Whether the screen has a glyph for the character: asked of the font when there is one, so
// that a console that merely mirrors the screen (a serial terminal with fewer characters) does
// not take glyphs away from it; otherwise of the text output itself.
bool firmware_can_draw(uint16_t character) {
  if (font != nullptr) {
    HiiImageOutput* image = nullptr;
    const EFI_STATUS status = font->get_glyph(font, character, nullptr, &image, nullptr);
    if (image != nullptr) {
      if (image->bitmap != nullptr) env.boot->FreePool(image->bitmap);
      env.boot->FreePool(image);
    }
    return status == EFI_SUCCESS;
  }
  CHAR16 text[2] = {character, 0};
  return out()->TestString(out(), text) == EFI_SUCCESS;
}

uint16_t near_glyph(uint16_t character) {
  switch (character) {
    case 0x2219:  // bullet operator
      return firmware_can_draw(0x00B7) ? 0x00B7 : u'.';
    case 0x2592:  // medium shade (EDK II's font has only the light one)
    case 0x2593:  // dark shade
      return firmware_can_draw(0x2591) ? 0x2591 : u'#';
    case 0x00A0:  // no-break space
      return u' ';
    case 0x25A0:  // black square
      return firmware_can_draw(0x2588) ? 0x2588 : u'#';
    default:
      return u'?';
  }
}

void use_attribute(uint8_t fg, uint8_t bg) {
  const UINTN attribute = static_cast<UINTN>(fg | (bg << 4));
  if (attribute == attribute_set) return;
  out()->SetAttribute(out(), attribute);
  attribute_set = attribute;
}

void place_firmware_cursor() {
  out()->SetCursorPosition(out(), static_cast<UINTN>(column - 1), static_cast<UINTN>(row - 1));
}

// A run of characters on one row, drawn with one call.
struct Run {
  CHAR16 text[CONSOLE_COLUMNS + 1];
  size_t length = 0;
  uint8_t column = 1;
  uint8_t row = 1;
};

void flush(Run& run) {
  if (run.length == 0) return;
  run.text[run.length] = 0;
  out()->SetCursorPosition(out(), static_cast<UINTN>(run.column - 1),
                           static_cast<UINTN>(run.row - 1));
  use_attribute(foreground, background);
  out()->OutputString(out(), run.text);
  run.length = 0;
}

// Down one row; below row 25 the firmware scrolls the screen up (the new row blank, grey on the
// current background).
void line_feed() {
  if (row < CONSOLE_ROWS) {
    ++row;
    return;
  }
  CHAR16 text[2] = {u'\n', 0};
  out()->SetCursorPosition(out(), static_cast<UINTN>(column - 1), CONSOLE_ROWS - 1);
  use_attribute(7, background);
  out()->OutputString(out(), text);
}

void put(Run& run, uint8_t byte) {
  if (run.length == 0) {
    run.column = column;
    run.row = row;
  }
  run.text[run.length++] = glyphs[byte];
  if (++column <= CONSOLE_COLUMNS) return;
  // The firmware, like a teletype, moves to the next row after the last column, and writing the
  // bottom-right cell scrolls the screen up; our cursor follows.
  flush(run);
  column = 1;
  if (row < CONSOLE_ROWS) ++row;
}

void teletype(const char* bytes, size_t count) {
  Run run;
  for (size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    switch (byte) {
      case 0x07:  // the bell: no sound here
        flush(run);
        break;
      case 0x08:
        flush(run);
        if (column > 1) --column;
        break;
      case 0x0A:
        flush(run);
        line_feed();
        break;
      case 0x0D:
        flush(run);
        column = 1;
        break;
      default:
        put(run, byte);
        break;
    }
  }
  flush(run);
  place_firmware_cursor();
}

// PC keyboard scan codes (set 1) of the characters ConIn delivers; shifted characters share the
// scan code of their key.
uint8_t scan_code_of_character(CHAR16 c) {
  constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz";
  constexpr uint8_t LETTER_CODES[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  constexpr char KEYS[] = "1!2@3#4$5%6^7&8*9(0)-_=+[{]};:'\"`~\\|,<.>/? ";
  constexpr uint8_t KEY_CODES[] = {0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05, 0x05, 0x06, 0x06, 0x07,
                                   0x07, 0x08, 0x08, 0x09, 0x09, 0x0A, 0x0A, 0x0B, 0x0B, 0x0C, 0x0C,
                                   0x0D, 0x0D, 0x1A, 0x1A, 0x1B, 0x1B, 0x27, 0x27, 0x28, 0x28, 0x29,
                                   0x29, 0x2B, 0x2B, 0x33, 0x33, 0x34, 0x34, 0x35, 0x35, 0x39};
  static_assert(sizeof LETTER_CODES == sizeof LETTERS - 1);
  static_assert(sizeof KEY_CODES == sizeof KEYS - 1);
  if (c >= u'A' && c <= u'Z') c = static_cast<CHAR16>(c - u'A' + u'a');
  if (c >= 1 && c <= 26) c = static_cast<CHAR16>(c - 1 + u'a');  // Ctrl + letter
  for (size_t i = 0; i < sizeof LETTER_CODES; ++i) {
    if (c == static_cast<CHAR16>(LETTERS[i])) return LETTER_CODES[i];
  }
  for (size_t i = 0; i < sizeof KEY_CODES; ++i) {
    if (c == static_cast<CHAR16>(KEYS[i])) return KEY_CODES[i];
  }
  switch (c) {
    case u'\r':
      return 0x1C;
    case u'\b':
      return 0x0E;
    case u'\t':
      return 0x0F;
    default:
      return 0;
  }
}

uint8_t scan_code_of_key(UINT16 scan) {
  constexpr uint8_t CODES[] = {
      0x00,                                                        // SCAN_NULL
      0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F, 0x52, 0x53, 0x49, 0x51,  // arrows to page down
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,  // F1 to F10
      0x57, 0x58,                                                  // F11, F12
      0x01,                                                        // SCAN_ESC
  };
  return scan < sizeof CODES ? CODES[scan] : 0;
}

}  // namespace

void console_start() {
  SIMPLE_TEXT_OUTPUT_INTERFACE* console = out();
  console->SetMode(console, 0);  // mode 0 is 80x25 on every firmware
  EFI_GUID font_guid = {
      0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}};
  void* interface = nullptr;
  if (env.boot->LocateProtocol(&font_guid, nullptr, &interface) == EFI_SUCCESS) {
    font = static_cast<HiiFont*>(interface);
  }
  for (size_t i = 0; i < 256; ++i) {
    const uint16_t character = CP437_UNICODE[i];
    glyphs[i] =
        character < 0x80 || firmware_can_draw(character) ? character : near_glyph(character);
  }
  column = 1;
  row = 1;
  place_firmware_cursor();
}

void console_finish() {
  out()->SetAttribute(out(), EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
  attribute_set = EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK;
  place_firmware_cursor();
}

}  // namespace uefi

void console_move_cursor(uint8_t column, uint8_t row) {
  using namespace uefi;
  uefi::column = column < 1 ? 1 : column > CONSOLE_COLUMNS ? CONSOLE_COLUMNS : column;
  uefi::row = row < 1 ? 1 : row > CONSOLE_ROWS ? CONSOLE_ROWS : row;
  place_firmware_cursor();
}

void console_cursor_position(uint8_t* column, uint8_t* row) {
  *column = uefi::column;
  *row = uefi::row;
}

void console_set_foreground(uint8_t colour) {
  uefi::foreground = colour & 0x0F;
}

void console_set_background(uint8_t colour) {
  uefi::background = colour & 0x07;
}

void console_write(const char* bytes, size_t count) {
  uefi::teletype(bytes, count);
}

// Standard output is the console, with DOS newlines.
void stdout_write(const char* bytes, size_t count) {
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != '\n') continue;
    uefi::teletype(bytes + start, i - start);
    uefi::teletype("\r\n", 2);
    start = i + 1;
  }
  uefi::teletype(bytes + start, count - start);
}

// Keys come from the firmware's console input, which polls the keyboard itself: for the wait
// the hardware goes back to the firmware (WaitForEvent needs TPL_APPLICATION).
uint8_t bios_read_key() {
  using namespace uefi;
  FirmwareTurn turn;
  SIMPLE_INPUT_INTERFACE* in = env.system->ConIn;
  for (;;) {
    EFI_INPUT_KEY key{};
    EFI_STATUS status = in->ReadKeyStroke(in, &key);
    if (status == EFI_NOT_READY) {
      UINTN index = 0;
      env.boot->WaitForEvent(1, &in->WaitForKey, &index);
      continue;
    }
    if (status != EFI_SUCCESS) continue;
    if (key.ScanCode != SCAN_NULL) return scan_code_of_key(key.ScanCode);
    return scan_code_of_character(key.UnicodeChar);
  }
}

void bios_set_cursor(uint8_t mode) {
  uefi::out()->EnableCursor(uefi::out(), mode == CURSOR_NORMAL);
}
