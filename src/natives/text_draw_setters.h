// The natives that edit the look of a text draw, shared by the global text draws and each player's
// own. `Draw` is the family's parameter type, which has found the text draw as `draw`. They only
// store: the client sees the change the next time that the text draw is shown to him. Main thread
// only.
#pragma once

#include <cstdint>

#include "natives/binding.h"
#include "server/world/text_draw.h"

namespace text_draw_setters {

inline void SetFlag(TextDraw& draw, uint8_t bit, bool on) {
  uint8_t& flags = draw.record.flags;
  flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}

template <typename Draw>
bool LetterSize(Draw draw, float width, float height) {
  draw.draw->SetLetterSize(width, height);
  return true;
}

template <typename Draw>
bool TextSize(Draw draw, float x, float y) {
  draw.draw->SetTextSize(x, y);
  return true;
}

template <typename Draw>
bool Alignment(Draw draw, int32_t alignment) {
  draw.draw->SetAlignment(alignment);
  return true;
}

template <typename Draw>
bool Color(Draw draw, uint32_t colour) {
  draw.draw->SetColor(colour);
  return true;
}

template <typename Draw>
bool UseBox(Draw draw, bool use) {
  SetFlag(*draw.draw, kTextDrawBox, use);
  return true;
}

template <typename Draw>
bool BoxColor(Draw draw, uint32_t colour) {
  draw.draw->SetBoxColor(colour);
  return true;
}

template <typename Draw>
bool SetShadow(Draw draw, uint8_t size) {
  draw.draw->record.shadow = size;
  return true;
}

template <typename Draw>
bool SetOutline(Draw draw, uint8_t size) {
  draw.draw->record.outline = size;
  return true;
}

template <typename Draw>
bool BackgroundColor(Draw draw, uint32_t colour) {
  draw.draw->SetBackgroundColor(colour);
  return true;
}

// Any font number is kept; the client decides what it draws.
template <typename Draw>
bool Font(Draw draw, uint8_t font) {
  draw.draw->record.font = font;
  return true;
}

template <typename Draw>
bool SetProportional(Draw draw, bool set) {
  SetFlag(*draw.draw, kTextDrawProportional, set);
  return true;
}

// The low byte as it is, not reduced to 0 or 1.
template <typename Draw>
bool SetSelectable(Draw draw, int32_t set) {
  draw.draw->SetSelectable(set);
  return true;
}

template <typename Draw>
bool SetPreviewModel(Draw draw, int16_t model) {
  draw.draw->record.previewModel = model;
  return true;
}

// A script built before the zoom existed shows the model at its own size.
inline constexpr float kNaturalZoom = 1.0f;

template <typename Draw>
bool SetPreviewRot(Draw draw, float x, float y, float z, WithFloatDefault<kNaturalZoom> zoom) {
  TextDrawRecord& record = draw.draw->record;
  record.previewRotationX = x;
  record.previewRotationY = y;
  record.previewRotationZ = z;
  record.previewZoom = zoom;
  return true;
}

template <typename Draw>
bool SetPreviewVehCol(Draw draw, int16_t colour1, int16_t colour2) {
  draw.draw->record.previewVehicleColour1 = colour1;
  draw.draw->record.previewVehicleColour2 = colour2;
  return true;
}

}  // namespace text_draw_setters
