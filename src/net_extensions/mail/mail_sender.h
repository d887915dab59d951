// Sends one e-mail per call over plain SMTP: HELO, MAIL, RCPT and DATA, a few headers, the text
// body and, when files are given, a multipart message with each file as a base64 attachment.
//
// A call blocks its caller for the whole dialogue, on a TCP interface of its own; calls on
// different threads share only the random generator that makes the boundaries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/wire/player_id.h"

class FileList;

class TCPInterface;

// A file to attach, as the caller holds it; nothing is copied.
struct MailAttachment {
  std::string_view name;
  std::span<const uint8_t> data;
};

class MailSender {
 public:
  // Returns null when the server took the message, or one of the fixed error texts. Sender,
  // recipient, names and subject may be null; the body may not. With `echo`, everything the
  // server says is printed to standard output.
  const char* SendMail(const char* host, uint16_t port, const char* sender, const char* recipient,
                       const char* senderName, const char* recipientName, const char* subject,
                       const char* body, std::span<const MailAttachment> attachments, bool echo);

  // The same with the files of a file list, in its order: each entry's name, data and data
  // length. Null or an empty list attaches nothing.
  const char* SendMail(const char* host, uint16_t port, const char* sender, const char* recipient,
                       const char* senderName, const char* recipientName, const char* subject,
                       const char* body, const FileList* attachments, bool echo);

  // What the server said and has not been judged yet, and whether it has gone; it lasts from one
  // reply to the next.
  struct ServerState {
    std::string received;
    bool isLost = false;
  };

  // Waits for the server's answer to the last command.
  const char* AwaitReply(TCPInterface* tcp, PlayerID server, bool echo, ServerState& state);

  // Base64 with a line break after every 76 characters and at the end.
  static std::string EncodeBase64Lines(std::span<const uint8_t> data, const char* alphabet);
  // Every bare CR or LF becomes CR LF, and a line that starts with a dot gets one more, so that
  // no body can end the data early.
  static std::string EncodeBody(std::string_view body);
};
