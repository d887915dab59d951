/*
 * Holds a label's text and entry together and writes the two messages a client gets about it. The
 * constructor and later text changes both go through SetText, which keeps the entry's pointer on
 * the label's own string.
 */
#include "server/world/text_label.h"

#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"

TextLabel::TextLabel(std::string_view text, uint32_t colour, Vector3 position, float drawDistance,
                     int32_t virtualWorld, uint8_t testLineOfSight) {
  entry_.position = position;
  entry_.drawDistance = drawDistance;
  entry_.virtualWorld = virtualWorld;
  entry_.testLineOfSight = testLineOfSight;
  SetText(colour, text);
}

void TextLabel::SetText(uint32_t colour, std::string_view text) {
  text_.assign(text);
  // Taken anew after each assign, which may move the characters and leave the former pointer
  // dangling.
  entry_.text = text_.c_str();
  entry_.colour = colour;
}

net::BitStream TextLabel::CreateMessage(uint16_t wireId) const {
  net::BitStream message;
  const TextLabelEntry& entry = entry_;
  // An unattached -1 goes out as 65535, and a text of 3 characters is coded with length 4.
  WriteFields(message, wireId, entry.colour, entry.position, entry.drawDistance,
              entry.testLineOfSight, static_cast<uint16_t>(entry.attachedPlayer),
              static_cast<uint16_t>(entry.attachedVehicle),
              CompressedText{text_, static_cast<int>(text_.size()) + 1});
  return message;
}

net::BitStream TextLabel::DeleteMessage(uint16_t wireId) {
  net::BitStream message;
  message.Write(wireId);
  return message;
}
