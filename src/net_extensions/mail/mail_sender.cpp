#include "net_extensions/mail/mail_sender.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/random.h"
#include "net_extensions/files/file_list.h"
#include "net_extensions/tcp/tcp_interface.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBoundaryLength = 60;
constexpr size_t kBase64LineLength = 76;
constexpr NetTime kGreetingWaitMs = 3000;
constexpr int kGreetingPollMs = 250;
constexpr NetTime kReplyWaitMs = 5000;
constexpr int kReplyPollMs = 100;
constexpr int kQuitPauseMs = 30;

constexpr char kRefusedValue[] = "Refused a value that could change the mail's commands or headers";

bool Holds(const char* value, const char* characters) {
  return value != nullptr && strpbrk(value, characters) != nullptr;
}

// Values go into command and header lines, where a line end would start a command of its own and
// an angle bracket would end the address early; a quote would end a file name early.
bool IsRefused(const char* sender, const char* recipient, const char* senderName,
               const char* recipientName, const char* subject,
               std::span<const MailAttachment> attachments) {
  for (const char* value : {sender, recipient, senderName, recipientName, subject}) {
    if (Holds(value, "\r\n")) return true;
  }
  if (Holds(sender, "<>") || Holds(recipient, "<>")) return true;
  for (const MailAttachment& file : attachments) {
    if (file.name.find_first_of("\r\n\"") != std::string_view::npos) return true;
  }
  return false;
}

void Echo(bool echo, const Packet& chunk) {
  if (echo) printf("%s", reinterpret_cast<const char*>(chunk.bytes));
}

// Hands every chunk that has come over to `received`.
void TakeChunks(TCPInterface& tcp, bool echo, std::string& received) {
  while (Packet* chunk = tcp.Receive()) {
    Echo(echo, *chunk);
    received.append(reinterpret_cast<const char*>(chunk->bytes), chunk->byteLength);
    tcp.DeallocatePacket(chunk);
  }
}

// The code of the last line of a reply, once a whole one has come; 0 while none has.
int TakeReplyCode(std::string& received) {
  for (size_t end; (end = received.find('\n')) != std::string::npos;) {
    const std::string line = received.substr(0, end);
    received.erase(0, end + 1);
    const bool isCoded = line.size() >= 3 && isdigit(static_cast<unsigned char>(line[0])) &&
                         isdigit(static_cast<unsigned char>(line[1])) &&
                         isdigit(static_cast<unsigned char>(line[2]));
    // "250-" continues a reply; "250 " or "250" alone ends it.
    if (isCoded && (line.size() == 3 || line[3] != '-')) {
      return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    }
  }
  return 0;
}

std::string MakeBoundary() {
  SeedRandom(GetClockMs());
  std::string boundary;
  for (int i = 0; i < kBoundaryLength; ++i) boundary.push_back(kAlphabet[NextRandom() & 63]);
  return boundary;
}

}  // namespace

const char* MailSender::SendMail(const char* host, uint16_t port, const char* sender,
                                 const char* recipient, const char* senderName,
                                 const char* recipientName, const char* subject, const char* body,
                                 std::span<const MailAttachment> attachments, bool echo) {
  if (body == nullptr) return kRefusedValue;
  if (IsRefused(sender, recipient, senderName, recipientName, subject, attachments)) {
    return kRefusedValue;
  }
  TCPInterface tcp;
  if (!tcp.Start(0, 0)) return "Unknown error starting TCP";
  const PlayerID server = tcp.Connect(host, port);
  if (server == UNASSIGNED_PLAYER_ID) return "Failed to connect to host";

  ServerState state;
  std::string& received = state.received;
  const NetTime greetingDeadline = GetClockMs() + kGreetingWaitMs;
  while (received.empty()) {
    if (IsDue(greetingDeadline, GetClockMs())) {
      return "Timeout while waiting for initial data from server.";
    }
    TakeChunks(tcp, echo, received);
    if (received.empty()) SleepMs(kGreetingPollMs);
  }
  // The greeting is not judged; only the answers to the commands are.
  received.clear();

  const auto send = [&](std::string_view text) {
    tcp.SendData(text.data(), static_cast<unsigned>(text.size()), server);
  };
  const auto command = [&](const std::string& text) {
    send(text);
    return AwaitReply(&tcp, server, echo, state);
  };
  const std::string from = sender ? sender : "";
  const std::string to = recipient ? recipient : "";
  for (const std::string& line : {std::string("HELO\r\n"), "MAIL From: <" + from + ">\r\n",
                                  "RCPT TO: <" + to + ">\r\n", std::string("DATA\r\n")}) {
    if (const char* error = command(line)) return error;
  }

  if (subject) send(std::string("Subject: ") + subject + "\r\n");
  if (senderName) send(std::string("From: ") + senderName + "\r\n");
  if (recipientName) send(std::string("To: ") + recipientName + "\r\n");
  const std::string boundary = attachments.empty() ? "" : MakeBoundary();
  send("MIME-version: 1.0\r\n");
  if (!attachments.empty()) {
    send("Content-type: multipart/mixed; BOUNDARY=\"" + boundary + "\"\r\n\r\n");
    send("This is a multi-part message in MIME format.\r\n\r\n--" + boundary + "\r\n");
  }
  send("Content-Type: text/plain; charset=\"US-ASCII\"\r\n\r\n");
  send(EncodeBody(body) + "\r\n");
  for (const MailAttachment& file : attachments) {
    send("\r\n--" + boundary + "\r\n");
    const std::string name(file.name);
    send("Content-Type: APPLICATION/Octet-Stream; SizeOnDisk=" + std::to_string(file.data.size()) +
         "; name=\"" + name +
         "\"\r\nContent-Transfer-Encoding: BASE64\r\nContent-Description: " + name + "\r\n\r\n");
    send(EncodeBase64Lines(file.data, kAlphabet));
  }
  if (!attachments.empty()) send("\r\n--" + boundary + "--\r\n");
  if (const char* error = command("\r\n.\r\n")) return error;

  // The answer to QUIT is not awaited; the interface writes it out as it shuts down.
  send("QUIT\r\n");
  SleepMs(kQuitPauseMs);
  while (Packet* chunk = tcp.Receive()) {
    Echo(echo, *chunk);
    tcp.DeallocatePacket(chunk);
  }
  return nullptr;
}

const char* MailSender::AwaitReply(TCPInterface* tcp, PlayerID server, bool echo,
                                   ServerState& state) {
  const NetTime start = GetClockMs();
  for (;;) {
    // Whatever came before the loss is judged first.
    state.isLost = state.isLost || tcp->PollLostConnection() == server;
    TakeChunks(*tcp, echo, state.received);
    while (const int code = TakeReplyCode(state.received)) {
      if (code == 250 || code == 354) return nullptr;
      if (code == 550) return "Failed on error code 550";
      if (code == 553) return "Failed on error code 553";
    }
    if (state.isLost) return "Connection to server lost.";
    if (MsBetween(start, GetClockMs()) > static_cast<int32_t>(kReplyWaitMs)) return "Timed out";
    SleepMs(kReplyPollMs);
  }
}

std::string MailSender::EncodeBase64Lines(std::span<const uint8_t> data, const char* alphabet) {
  std::string text;
  size_t written = 0;
  const auto put = [&](uint32_t sextet) {
    text.push_back(alphabet[sextet & 63]);
    if (++written % kBase64LineLength == 0) text += "\r\n";
  };
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t group = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) put(group >> shift);
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    const uint32_t group = uint32_t{data[i]} << 16 | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
    put(group >> 18);
    put(group >> 12);
    if (rest == 2) put(group >> 6);
    text.append(3 - rest, '=');
  }
  text += "\r\n";
  return text;
}

std::string MailSender::EncodeBody(std::string_view body) {
  std::string encoded;
  encoded.reserve(body.size() + body.size() / 8 + 2);
  bool atLineStart = true;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      encoded += "\r\n";
      // A CR LF pair is one line end.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      atLineStart = true;
      continue;
    }
    if (atLineStart && c == '.') encoded.push_back('.');
    encoded.push_back(c);
    atLineStart = false;
  }
  return encoded;
}

const char* MailSender::SendMail(const char* host, uint16_t port, const char* sender,
                                 const char* recipient, const char* senderName,
                                 const char* recipientName, const char* subject, const char* body,
                                 const FileList* attachments, bool echo) {
  std::vector<MailAttachment> files;
  if (attachments != nullptr) {
    files.reserve(attachments->Size());
    for (size_t i = 0; i < attachments->Size(); ++i) {
      const FileListEntry& entry = attachments->fileList[i];
      files.push_back({entry.filename, {entry.data.data(), entry.dataLength}});
    }
  }
  return SendMail(host, port, sender, recipient, senderName, recipientName, subject, body,
                  std::span<const MailAttachment>(files), echo);
}
