// One text draw as clients draw it: the 63-byte record that travels unchanged inside the show
// message, and its text. The global text draws and each player's own use the same type and the
// same messages; only the wire id tells them apart. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/wire/bit_stream.h"

// Bits of `TextDrawRecord::flags`. At most one of the three alignment bits is set.
inline constexpr uint8_t kTextDrawBox = 0x01;
inline constexpr uint8_t kTextDrawAlignLeft = 0x02;
inline constexpr uint8_t kTextDrawAlignRight = 0x04;
inline constexpr uint8_t kTextDrawAlignCentre = 0x08;
inline constexpr uint8_t kTextDrawProportional = 0x10;
inline constexpr uint8_t kTextDrawAlignmentBits =
    kTextDrawAlignLeft | kTextDrawAlignRight | kTextDrawAlignCentre;

// Longer texts are cut.
inline constexpr size_t kMaxTextDrawLength = 1024;
// Per-player text draw n travels as id 2048 + n.
inline constexpr uint16_t kFirstPlayerTextDrawWireId = 2048;

// A colour as scripts write it, 0xRRGGBBAA, with its bytes reversed, so that red comes first in
// memory and on the wire; the text draw and gang zone messages carry colours so.
constexpr uint32_t ReverseColourBytes(uint32_t colour) {
  return (colour >> 24) | ((colour >> 8) & 0xFF00u) | ((colour << 8) & 0xFF0000u) | (colour << 24);
}

#pragma pack(push, 1)
struct TextDrawRecord {
  uint8_t flags = kTextDrawProportional;
  float letterWidth = 0.48f;
  float letterHeight = 1.12f;
  // The three colours are stored with their bytes reversed (`ReverseColourBytes`).
  uint32_t colour = ReverseColourBytes(0xE1E1E1FF);
  float textSizeX = 1280.0f;
  float textSizeY = 1280.0f;
  uint32_t boxColour = 0x80808080;
  uint8_t shadow = 2;
  uint8_t outline = 0;
  uint32_t backgroundColour = ReverseColourBytes(0x000000FF);
  uint8_t font = 1;
  uint8_t selectable = 0;
  float x = 0;
  float y = 0;
  int16_t previewModel = 0;
  float previewRotationX = 0;
  float previewRotationY = 0;
  float previewRotationZ = 0;
  float previewZoom = 1.0f;
  int16_t previewVehicleColour1 = -1;
  int16_t previewVehicleColour2 = -1;
};
#pragma pack(pop)
static_assert(sizeof(TextDrawRecord) == 63);
static_assert(offsetof(TextDrawRecord, letterWidth) == 1);
static_assert(offsetof(TextDrawRecord, letterHeight) == 5);
static_assert(offsetof(TextDrawRecord, colour) == 9);
static_assert(offsetof(TextDrawRecord, textSizeX) == 13);
static_assert(offsetof(TextDrawRecord, textSizeY) == 17);
static_assert(offsetof(TextDrawRecord, boxColour) == 21);
static_assert(offsetof(TextDrawRecord, shadow) == 25);
static_assert(offsetof(TextDrawRecord, outline) == 26);
static_assert(offsetof(TextDrawRecord, backgroundColour) == 27);
static_assert(offsetof(TextDrawRecord, font) == 31);
static_assert(offsetof(TextDrawRecord, selectable) == 32);
static_assert(offsetof(TextDrawRecord, x) == 33);
static_assert(offsetof(TextDrawRecord, y) == 37);
static_assert(offsetof(TextDrawRecord, previewModel) == 41);
static_assert(offsetof(TextDrawRecord, previewRotationX) == 43);
static_assert(offsetof(TextDrawRecord, previewRotationY) == 47);
static_assert(offsetof(TextDrawRecord, previewRotationZ) == 51);
static_assert(offsetof(TextDrawRecord, previewZoom) == 55);
static_assert(offsetof(TextDrawRecord, previewVehicleColour1) == 59);
static_assert(offsetof(TextDrawRecord, previewVehicleColour2) == 61);

// The record, with the defaults at creation, and the text, which never holds more than
// `kMaxTextDrawLength` characters. The setters only store: a change other than the text reaches a
// client with the next show.
struct TextDraw {
  TextDraw(float x, float y, std::string_view initialText);

  // Cuts at `kMaxTextDrawLength` characters.
  void SetText(std::string_view text);
  void SetLetterSize(float width, float height);
  void SetTextSize(float x, float y);
  // 1 left, 2 centre, 3 right; any other value leaves all three alignment bits clear.
  void SetAlignment(int alignment);
  // Colours as scripts write them, 0xRRGGBBAA.
  void SetColor(uint32_t colour);
  void SetBoxColor(uint32_t colour);
  void SetBackgroundColor(uint32_t colour);
  void SetSelectable(int value);

  // The messages, for the text draw's wire id.
  net::BitStream ShowMessage(uint16_t wireId) const;
  net::BitStream SetStringMessage(uint16_t wireId) const;
  static net::BitStream HideMessage(uint16_t wireId);

  TextDrawRecord record;
  std::string text;
};

// The setters of a pool of text draws, each a no-op for an id that `Pool::Get` does not know.
template <typename Pool>
class TextDrawSetters {
 public:
  void SetLetterSize(int id, float width, float height) {
    if (TextDraw* draw = Find(id)) draw->SetLetterSize(width, height);
  }
  void SetTextSize(int id, float x, float y) {
    if (TextDraw* draw = Find(id)) draw->SetTextSize(x, y);
  }
  void SetAlignment(int id, int alignment) {
    if (TextDraw* draw = Find(id)) draw->SetAlignment(alignment);
  }
  void SetColor(int id, uint32_t colour) {
    if (TextDraw* draw = Find(id)) draw->SetColor(colour);
  }
  void SetBoxColor(int id, uint32_t colour) {
    if (TextDraw* draw = Find(id)) draw->SetBoxColor(colour);
  }
  void SetBackgroundColor(int id, uint32_t colour) {
    if (TextDraw* draw = Find(id)) draw->SetBackgroundColor(colour);
  }
  void SetSelectable(int id, int value) {
    if (TextDraw* draw = Find(id)) draw->SetSelectable(value);
  }

 private:
  TextDraw* Find(int id) const { return static_cast<const Pool&>(*this).Get(id); }
};
