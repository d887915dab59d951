// The mail sender against a small SMTP listener on loopback.
#include "net_extensions/mail/mail_sender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "net_extensions/files/file_list.h"
#include "support/base/wait_until.h"
#include "support/net/scripted_tcp_server.h"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kRefused[] = "Refused a value that could change the mail's commands or headers";

// Answers each command with the next reply, and the message itself with the fifth. A '|' splits a
// reply into two writes with a pause between them. With fewer than five replies the listener hangs
// up after the last one.
ScriptedTcpServer::Script Smtp(std::vector<std::string> replies) {
  return [replies](TcpDialogue& client) {
    client.Send("220 mail.test ready\r\n");
    for (size_t i = 0; i < replies.size(); ++i) {
      if (client.ReadThrough(i == 4 ? "\r\n.\r\n" : "\r\n").empty()) return;
      const std::string& reply = replies[i];
      const size_t split = reply.find('|');
      client.Send(reply.substr(0, split));
      if (split != std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        client.Send(reply.substr(split + 1));
      }
    }
    if (replies.size() < 5) return;
    client.ReadThrough("QUIT\r\n");
    client.Send("221 bye\r\n");
  };
}

// What the listener received once the sender's last line has reached it.
std::string AwaitTranscript(ScriptedTcpServer& server, std::string_view last) {
  std::string transcript;
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> all = server.Transcripts();
    if (all.size() != 1) return false;
    transcript = all[0];
    return transcript.ends_with(last);
  })) << transcript;
  return transcript;
}

const std::vector<std::string> kAccepting = {"250 hi\r\n", "250 ok\r\n", "250 ok\r\n",
                                             "354 go on\r\n", "250 queued\r\n"};

std::vector<uint8_t> Bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), uint8_t{200});
  return bytes;
}

TEST(MailSenderTest, DeliversAMessageWithAttachments) {
  ScriptedTcpServer server(Smtp(kAccepting));
  const std::vector<uint8_t> one{0xFF};
  const std::vector<uint8_t> block = Bytes(57);
  const MailAttachment files[] = {{"one.bin", one}, {"block.bin", block}};
  MailSender sender;
  EXPECT_EQ(sender.SendMail("127.0.0.1", server.Port(), "ann@example.test", "bob@example.test",
                            "Ann", "Bob", "Report", ".first\nsecond\r\n.\r\nlast", files, false),
            nullptr);
  const std::string mail = AwaitTranscript(server, "QUIT\r\n");
  EXPECT_THAT(mail, StartsWith("HELO\r\nMAIL From: <ann@example.test>\r\n"
                               "RCPT TO: <bob@example.test>\r\nDATA\r\n"
                               "Subject: Report\r\nFrom: Ann\r\nTo: Bob\r\nMIME-version: 1.0\r\n"
                               "Content-type: multipart/mixed; BOUNDARY=\""));
  const size_t boundaryAt = mail.find("BOUNDARY=\"") + 10;
  const std::string boundary = mail.substr(boundaryAt, 60);
  EXPECT_EQ(boundary.find_first_not_of(kAlphabet), std::string::npos);
  EXPECT_EQ(mail.substr(boundaryAt + 60),
            "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" + boundary +
                "\r\nContent-Type: text/plain; charset=\"US-ASCII\"\r\n\r\n"
                "..first\r\nsecond\r\n..\r\nlast\r\n"
                "\r\n--" +
                boundary +
                "\r\nContent-Type: APPLICATION/Octet-Stream; SizeOnDisk=1; name=\"one.bin\"\r\n"
                "Content-Transfer-Encoding: BASE64\r\nContent-Description: one.bin\r\n\r\n"
                "/w==\r\n"
                "\r\n--" +
                boundary +
                "\r\nContent-Type: APPLICATION/Octet-Stream; SizeOnDisk=57; name=\"block.bin\"\r\n"
                "Content-Transfer-Encoding: BASE64\r\nContent-Description: block.bin\r\n\r\n" +
                MailSender::EncodeBase64Lines(block, kAlphabet) + "\r\n--" + boundary +
                "--\r\n\r\n.\r\nQUIT\r\n");
}

TEST(MailSenderTest, SendsAPlainTextWithoutAnyMultipartHeader) {
  ScriptedTcpServer server(Smtp(kAccepting));
  MailSender sender;
  EXPECT_EQ(sender.SendMail("127.0.0.1", server.Port(), nullptr, nullptr, nullptr, nullptr, nullptr,
                            "", {}, false),
            nullptr);
  EXPECT_EQ(AwaitTranscript(server, "QUIT\r\n"),
            ("HELO\r\nMAIL From: <>\r\nRCPT TO: <>\r\nDATA\r\nMIME-version: 1.0\r\n"
             "Content-Type: text/plain; charset=\"US-ASCII\"\r\n\r\n\r\n"
             "\r\n.\r\nQUIT\r\n"));
}

TEST(MailSenderTest, AttachesTheFilesOfAFileListInItsOrder) {
  FileList list;
  const uint8_t townData[] = {'a', 'b', 'c'};
  list.AddEntry("maps/town.dat", townData, sizeof townData, 3, 0);
  list.AddEntry("empty.txt", nullptr, 0, 0, 0);
  ScriptedTcpServer server(Smtp(kAccepting));
  MailSender sender;
  ASSERT_EQ(sender.SendMail("127.0.0.1", server.Port(), "a@b", "c@d", nullptr, nullptr, nullptr,
                            "see files", &list, false),
            nullptr);
  const std::string mail = AwaitTranscript(server, "QUIT\r\n");
  const size_t town = mail.find("SizeOnDisk=3; name=\"maps/town.dat\"");
  const size_t empty = mail.find("SizeOnDisk=0; name=\"empty.txt\"");
  EXPECT_NE(town, std::string::npos);
  EXPECT_GT(empty, town);
  EXPECT_THAT(mail, HasSubstr("Content-Description: maps/town.dat\r\n\r\nYWJj\r\n"));
  EXPECT_THAT(mail, HasSubstr("Content-Description: empty.txt\r\n\r\n\r\n\r\n--"));
}

TEST(MailSenderTest, JudgesTheLastLineOfEachReply) {
  const struct {
    std::vector<std::string> replies;
    const char* result;
    bool sentData;
  } cases[] = {
      {{"250-mail.test\r\n250-SIZE 250\r|\n250 HELP\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
        "250 ok\r\n"},
       nullptr,
       true},
      {{"250 hi\r\n", "250 ok\r\n", "550 no user 250 here\r\n"}, "Failed on error code 550", false},
      {{"250 hi\r\n", "553 bad sender\r\n"}, "Failed on error code 553", false},
      {{"250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "550-held\r\n550 rejected\r\n"},
       "Failed on error code 550",
       true},
      // The server goes away after its answer: what it said is judged before the loss.
      {{"250 hi\r\n", "250 ok\r\n"}, "Connection to server lost.", false},
  };
  for (const auto& [replies, result, sentData] : cases) {
    ScriptedTcpServer server(Smtp(replies));
    MailSender sender;
    const char* got = sender.SendMail("127.0.0.1", server.Port(), "a@b", "c@d", nullptr, nullptr,
                                      nullptr, "body", {}, false);
    EXPECT_STREQ(got, result) << replies.size();
    const std::vector<std::string> transcripts = server.Transcripts();
    ASSERT_EQ(transcripts.size(), 1u);
    EXPECT_EQ(transcripts[0].find("DATA\r\n") != std::string::npos, sentData) << transcripts[0];
  }
}

TEST(MailSenderTest, RefusesValuesThatWouldChangeTheDialogueBeforeConnecting) {
  ScriptedTcpServer server(Smtp(kAccepting));
  const std::vector<uint8_t> data{1};
  const MailAttachment quoted[] = {{"a\".bin", data}};
  const MailAttachment broken[] = {{"a\r\nX: y", data}};
  const struct {
    const char* sender;
    const char* recipient;
    const char* subject;
    std::span<const MailAttachment> files;
  } cases[] = {
      {"a@b", "c@d", "Hi\r\nBcc: all@x", {}}, {"a@b>\r\nRCPT TO: <x@y", "c@d", nullptr, {}},
      {"a@b", "c@d> NOTIFY", nullptr, {}},    {"a<b", "c@d", nullptr, {}},
      {"a@b", "c@d", nullptr, quoted},        {"a@b", "c@d", nullptr, broken},
  };
  MailSender sender;
  for (const auto& [from, to, subject, files] : cases) {
    EXPECT_STREQ(sender.SendMail("127.0.0.1", server.Port(), from, to, nullptr, nullptr, subject,
                                 "body", files, false),
                 kRefused);
  }
  EXPECT_STREQ(sender.SendMail("127.0.0.1", server.Port(), "a@b", "c@d", "Ann\nBcc: x", nullptr,
                               nullptr, "body", {}, false),
               kRefused);
  EXPECT_THAT(server.Transcripts(), IsEmpty());
}

TEST(MailSenderTest, ReportsAHostThatDoesNotAnswer) {
  LoopbackTcpPort closed;
  MailSender sender;
  EXPECT_STREQ(sender.SendMail("127.0.0.1", closed.Port(), "a@b", "c@d", nullptr, nullptr, nullptr,
                               "body", {}, false),
               "Failed to connect to host");
}

TEST(MailBodyTest, EndsEveryLineAlikeAndDoublesEveryLeadingDot) {
  const struct {
    std::string body;
    std::string sent;
  } cases[] = {
      {"line one\n.\nline two", "line one\r\n..\r\nline two"},
      {".\r\n", "..\r\n"},
      {"a\r\n.\r\nQUIT\r\n", "a\r\n..\r\nQUIT\r\n"},
      {"..x\r.y\n\n...", "...x\r\n..y\r\n\r\n...."},
      {"a.b\r\r\n", "a.b\r\n\r\n"},
      {"", ""},
  };
  for (const auto& [body, sent] : cases) EXPECT_EQ(MailSender::EncodeBody(body), sent) << body;
}

TEST(Base64LinesTest, BreaksAfterEverySeventySixCharacters) {
  const struct {
    std::vector<uint8_t> data;
    std::string text;
  } cases[] = {
      {{}, "\r\n"},
      {{0xFF}, "/w==\r\n"},
      {{0x80, 0x01}, "gAE=\r\n"},
      {{'M', 'a', 'n'}, "TWFu\r\n"},
  };
  for (const auto& [data, text] : cases) {
    EXPECT_EQ(MailSender::EncodeBase64Lines(data, kAlphabet), text);
  }
  const std::string full = MailSender::EncodeBase64Lines(Bytes(57), kAlphabet);
  EXPECT_EQ(full.size(), 76u + 4);
  EXPECT_THAT(full, EndsWith("\r\n\r\n"));
  EXPECT_EQ(full.find('\r'), 76u);
  const std::string longer = MailSender::EncodeBase64Lines(Bytes(58), kAlphabet);
  EXPECT_EQ(longer.substr(76), "\r\n" + longer.substr(78, 2) + "==\r\n");
}

}  // namespace
