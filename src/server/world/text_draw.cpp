/*
 * Fills a text draw's record and text and builds the messages that carry them. The setters change
 * memory alone. ShowMessage then sends the whole record with the text, SetStringMessage the text,
 * and HideMessage just the id.
 */
#include "server/world/text_draw.h"

#include "net/wire/message_writer.h"

TextDraw::TextDraw(float x, float y, std::string_view initialText) {
  record.x = x;
  record.y = y;
  SetText(initialText);
}

void TextDraw::SetText(std::string_view newText) {
  text.assign(newText.substr(0, kMaxTextDrawLength));
}

void TextDraw::SetLetterSize(float width, float height) {
  record.letterWidth = width;
  record.letterHeight = height;
}

void TextDraw::SetTextSize(float x, float y) {
  record.textSizeX = x;
  record.textSizeY = y;
}

void TextDraw::SetAlignment(int alignment) {
  // Cleared first, so that going from left to right leaves 0x04 set and not 0x06.
  record.flags &= static_cast<uint8_t>(~kTextDrawAlignmentBits);
  switch (alignment) {
    case 1:
      record.flags |= kTextDrawAlignLeft;
      break;
    case 2:
      record.flags |= kTextDrawAlignCentre;
      break;
    case 3:
      record.flags |= kTextDrawAlignRight;
      break;
    default:
      break;
  }
}

// A script's 0x11223344 is stored as 0x44332211.
void TextDraw::SetColor(uint32_t colour) { record.colour = ReverseColourBytes(colour); }

void TextDraw::SetBoxColor(uint32_t colour) { record.boxColour = ReverseColourBytes(colour); }

void TextDraw::SetBackgroundColor(uint32_t colour) {
  record.backgroundColour = ReverseColourBytes(colour);
}

// The low byte is kept, so 1 stays 1 and 256 becomes 0.
void TextDraw::SetSelectable(int value) { record.selectable = static_cast<uint8_t>(value); }

net::BitStream TextDraw::ShowMessage(uint16_t wireId) const {
  net::BitStream message;
  WriteFields(message, wireId, record, Text16{text});
  return message;
}

net::BitStream TextDraw::SetStringMessage(uint16_t wireId) const {
  net::BitStream message;
  WriteFields(message, wireId, Text16{text});
  return message;
}

net::BitStream TextDraw::HideMessage(uint16_t wireId) {
  net::BitStream message;
  message.Write(wireId);
  return message;
}
