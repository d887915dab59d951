// A console parser that makes the remote console a log viewer: the program writes lines to named
// channels with `Log`, and console users follow channels with "Subscribe" and "Unsubscribe".
//
// It lives on the console server's thread, and `Log` must be called there too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net_extensions/console/command_parser_interface.h"

class LogCommandParser : public CommandParserInterface {
 public:
  static constexpr int kMaxChannels = 32;

  LogCommandParser();

  const char* GetParserName() const override { return "Logger"; }
  void OnConsoleDisconnect(PlayerID user, TransportInterface* transport) override;
  void SendParserHelp(TransportInterface* transport, PlayerID user) override;
  bool ExecuteCommand(const char* command, unsigned numParameters, char** parameterList,
                      TransportInterface* transport, PlayerID user, const char* lineCopy) override;
  void SetActiveTransport(TransportInterface* transport) override { transport_ = transport; }

  // The name is copied. A name that exists in any case, or a channel beyond the 32nd, is not
  // added.
  void AddChannel(const char* channelName);
  // Ignores case; -1 when there is no such channel.
  int GetChannelIndex(const char* channelName) const;
  void SendChannelList(TransportInterface* transport, PlayerID user) const;
  // Null subscribes to every channel. The channel's index, or -1 for all channels or none found.
  int SubscribeUser(PlayerID user, const char* channelName);
  // Null forgets the user and gives 0. -1 for a user who follows nothing or an unknown channel.
  int UnsubscribeUser(PlayerID user, const char* channelName);
  // Writes one line to the followers of a channel, which is made when it is new. A line is sent
  // with at most 510 characters, ending in CR LF.
  [[gnu::format(printf, 3, 4)]] void Log(const char* channelName, const char* format, ...);

 private:
  struct ChannelSubscriber {
    PlayerID user;
    // Bit i follows channel i.
    uint32_t channels = 0;
  };

  ChannelSubscriber* FindSubscriber(PlayerID user);

  std::vector<ChannelSubscriber> subscribers_;
  std::vector<std::string> channelNames_;
  TransportInterface* transport_ = nullptr;
};

LogCommandParser* CreateLogCommandParser();
void DestroyLogCommandParser(LogCommandParser* parser);
