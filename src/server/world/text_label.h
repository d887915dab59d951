// One 3D text label: the packed entry that the global labels and each player's own share, the
// text that it points at, and the two messages that put a label on a client and take it off. A
// per-player label travels as id 1024 + slot, so that one client id space serves both kinds. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/wire/bit_stream.h"
#include "protocol/geometry_types.h"

inline constexpr uint16_t kFirstPlayerLabelWireId = 1024;
// "Attached to nobody" in both attachment fields.
inline constexpr int16_t kLabelNotAttached = -1;

#pragma pack(push, 1)
struct TextLabelEntry {
  // The label's own text, kept by `TextLabel`.
  const char* text = nullptr;
  // As the script passes it; sent unchanged.
  uint32_t colour = 0;
  // While the label is attached, the offset from the player or the vehicle.
  Vector3 position;
  float drawDistance = 0;
  uint8_t testLineOfSight = 0;
  // Streaming compares it with the player's world; a per-player label holds -1.
  int32_t virtualWorld = 0;
  int16_t attachedPlayer = kLabelNotAttached;
  int16_t attachedVehicle = kLabelNotAttached;
};
#pragma pack(pop)
// 33 bytes where a pointer has 32 bits.
static_assert(sizeof(TextLabelEntry) == sizeof(const char*) + 29);
static_assert(offsetof(TextLabelEntry, colour) == sizeof(const char*));
static_assert(offsetof(TextLabelEntry, position) == sizeof(const char*) + 4);
static_assert(offsetof(TextLabelEntry, drawDistance) == sizeof(const char*) + 16);
static_assert(offsetof(TextLabelEntry, testLineOfSight) == sizeof(const char*) + 20);
static_assert(offsetof(TextLabelEntry, virtualWorld) == sizeof(const char*) + 21);
static_assert(offsetof(TextLabelEntry, attachedPlayer) == sizeof(const char*) + 25);
static_assert(offsetof(TextLabelEntry, attachedVehicle) == sizeof(const char*) + 27);

// An entry with the text that it names. The entry's pointer always names this label's own copy.
class TextLabel {
 public:
  TextLabel(std::string_view text, uint32_t colour, Vector3 position, float drawDistance,
            int32_t virtualWorld, uint8_t testLineOfSight);

  TextLabel(const TextLabel&) = delete;
  TextLabel& operator=(const TextLabel&) = delete;

  void SetText(uint32_t colour, std::string_view text);
  const std::string& Text() const { return text_; }
  TextLabelEntry& Entry() { return entry_; }
  const TextLabelEntry& Entry() const { return entry_; }

  // `Create3DTextLabelRpc`: the entry without its world, then the text coded for a receiver whose
  // buffer holds exactly the text.
  net::BitStream CreateMessage(uint16_t wireId) const;
  // `Delete3DTextLabelRpc`.
  static net::BitStream DeleteMessage(uint16_t wireId);

 private:
  std::string text_;
  TextLabelEntry entry_;
};
