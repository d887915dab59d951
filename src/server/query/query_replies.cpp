#include "server/query/query_replies.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/byte_order.h"
#include "base/bytes.h"
#include "net/wire/message_reader.h"

namespace {

constexpr size_t kMaxHostNameLength = 50;
constexpr size_t kMaxGameModeTextLength = 30;
constexpr size_t kMaxLanguageLength = 30;

class ReplyWriter {
 public:
  explicit ReplyWriter(QueryHeader header) : bytes_(header.begin(), header.end()) {}

  template <typename Word>
  void Write(Word word) {
    const size_t at = bytes_.size();
    bytes_.resize(at + sizeof(Word));
    StoreLittleEndian(static_cast<std::make_unsigned_t<Word>>(word), &bytes_[at]);
  }

  // The text after its length, both cut to what a `Length` can count or to `maxLength`.
  template <typename Length>
  void WriteText(std::string_view text, size_t maxLength = std::numeric_limits<Length>::max()) {
    text = text.substr(0, std::min<size_t>(maxLength, std::numeric_limits<Length>::max()));
    Write(static_cast<Length>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }

  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// The count is written first, so it is that of the players visited.
template <typename WriteOne>
std::vector<uint8_t> PlayerListReply(QueryHeader header, const QueryPlayers& players,
                                     WriteOne writeOne) {
  ReplyWriter writer(header);
  writer.Write(uint16_t{0});
  uint16_t count = 0;
  players.ForEachListedPlayer([&](const QueryPlayers::Listed& player) {
    writeOne(writer, player);
    ++count;
  });
  std::vector<uint8_t> reply = writer.Take();
  StoreLittleEndian(count, &reply[kQueryHeaderLength]);
  return reply;
}

}  // namespace

bool HasQueryMagic(std::span<const uint8_t> datagram) {
  return AsText(datagram).starts_with(kQueryMagic);
}

std::vector<uint8_t> InfoReply(QueryHeader header, const QueryServerInfo& info) {
  ReplyWriter writer(header);
  writer.Write(uint8_t{info.hasPassword});
  writer.Write(info.players);
  writer.Write(info.maxPlayers);
  writer.WriteText<uint32_t>(info.hostName, kMaxHostNameLength);
  writer.WriteText<uint32_t>(info.gameModeText, kMaxGameModeTextLength);
  writer.WriteText<uint32_t>(info.language, kMaxLanguageLength);
  return writer.Take();
}

std::vector<uint8_t> ClientsReply(QueryHeader header, const QueryPlayers& players) {
  return PlayerListReply(header, players,
                         [](ReplyWriter& writer, const QueryPlayers::Listed& player) {
                           writer.WriteText<uint8_t>(player.name);
                           writer.Write(player.score);
                         });
}

std::vector<uint8_t> DetailedReply(QueryHeader header, const QueryPlayers& players) {
  return PlayerListReply(header, players,
                         [](ReplyWriter& writer, const QueryPlayers::Listed& player) {
                           // Browsers know the low byte only, so ids above 255 wrap.
                           writer.Write(static_cast<uint8_t>(player.id));
                           writer.WriteText<uint8_t>(player.name);
                           writer.Write(player.score);
                           writer.Write(player.pingMs);
                         });
}

std::vector<uint8_t> QueryRconReply(QueryHeader header, std::string_view line) {
  ReplyWriter writer(header);
  writer.WriteText<uint16_t>(line);
  return writer.Take();
}

std::optional<RemoteConsoleRequest> ReadRemoteConsoleRequest(std::span<const uint8_t> datagram) {
  MessageReader reader(datagram);
  reader.SkipBits(8 * kQueryHeaderLength);
  RemoteConsoleRequest request{.password = reader.ReadText16(), .command = std::nullopt};
  if (!reader.Ok()) return std::nullopt;
  std::string command = reader.ReadText16();
  if (reader.Ok()) request.command = std::move(command);
  return request;
}
