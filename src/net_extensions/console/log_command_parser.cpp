#include "net_extensions/console/log_command_parser.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kAllChannels = 0xFFFFFFFF;
// A line and its CR LF must fit one console text.
constexpr size_t kLongestLogText = kConsoleTextCapacity - 4;

uint32_t ChannelBit(int index) { return uint32_t{1} << index; }

}  // namespace

LogCommandParser::LogCommandParser() {
  AddCommand(VARIABLE_PARAMETER_COUNT, "Subscribe",
             "[<ChannelName>] - Subscribes to a named channel, or all channels");
  AddCommand(VARIABLE_PARAMETER_COUNT, "Unsubscribe",
             "[<ChannelName>] - Unsubscribes from a named channel, or all channels");
}

void LogCommandParser::OnConsoleDisconnect(PlayerID user, TransportInterface* /*transport*/) {
  UnsubscribeUser(user, nullptr);
}

void LogCommandParser::SendParserHelp(TransportInterface* transport, PlayerID user) {
  transport->SendText(user, "The logger will accept user log data via the Log(...) function.\r\n");
  transport->SendText(user, "Each log is associated with a named channel.\r\n");
  transport->SendText(user, "You can subscribe to or unsubscribe from named channels.\r\n");
  SendChannelList(transport, user);
}

bool LogCommandParser::ExecuteCommand(const char* command, unsigned numParameters,
                                      char** parameterList, TransportInterface* transport,
                                      PlayerID user, const char* /*lineCopy*/) {
  const bool subscribe = strcmp(command, "Subscribe") == 0;
  if (!subscribe && strcmp(command, "Unsubscribe") != 0) return true;
  if (numParameters > 1) {
    transport->SendText(user, "%s takes either 0 or 1 parameters.\r\n", command);
    return true;
  }
  if (numParameters == 0) {
    if (subscribe) {
      SubscribeUser(user, nullptr);
      transport->SendText(user, "Subscribed to all channels.\r\n");
    } else {
      UnsubscribeUser(user, nullptr);
      transport->SendText(user, "Unsubscribed from all channels.\r\n");
    }
    return true;
  }
  const char* wanted = parameterList[0];
  const int index = subscribe ? SubscribeUser(user, wanted) : UnsubscribeUser(user, wanted);
  if (index == -1) {
    transport->SendText(user, "Cannot find channel %s.\r\n", wanted);
    SendChannelList(transport, user);
  } else {
    transport->SendText(user,
                        subscribe ? "You are now subscribed to channel %s.\r\n"
                                  : "You are now unsubscribed from channel %s.\r\n",
                        channelNames_[index].c_str());
  }
  return true;
}

void LogCommandParser::AddChannel(const char* channelName) {
  if (channelName == nullptr) return;
  const int channelIndex = GetChannelIndex(channelName);
  if (channelIndex != -1 || channelNames_.size() >= kMaxChannels) return;
  channelNames_.emplace_back(channelName);
}

int LogCommandParser::GetChannelIndex(const char* channelName) const {
  if (channelName == nullptr) return -1;
  for (size_t index = 0; index < channelNames_.size(); ++index) {
    if (strcasecmp(channelNames_[index].c_str(), channelName) == 0) return static_cast<int>(index);
  }
  return -1;
}

void LogCommandParser::SendChannelList(TransportInterface* transport, PlayerID user) const {
  transport->SendText(user, "CHANNELS:\r\n");
  for (size_t index = 0; index < channelNames_.size(); ++index) {
    transport->SendText(user, "%i. %s\r\n", static_cast<int>(index) + 1,
                        channelNames_[index].c_str());
  }
  if (channelNames_.empty()) transport->SendText(user, "None.\r\n");
}

LogCommandParser::ChannelSubscriber* LogCommandParser::FindSubscriber(PlayerID user) {
  for (auto& subscriber : subscribers_) {
    if (subscriber.user == user) return &subscriber;
  }
  return nullptr;
}

int LogCommandParser::SubscribeUser(PlayerID user, const char* channelName) {
  int index = -1;
  uint32_t bits = kAllChannels;
  if (channelName != nullptr) {
    index = GetChannelIndex(channelName);
    if (index == -1) return -1;
    bits = ChannelBit(index);
  }
  if (ChannelSubscriber* subscriber = FindSubscriber(user)) {
    subscriber->channels |= bits;
  } else {
    subscribers_.push_back({user, bits});
  }
  return index;
}

int LogCommandParser::UnsubscribeUser(PlayerID user, const char* channelName) {
  ChannelSubscriber* subscriber = FindSubscriber(user);
  if (subscriber == nullptr) return -1;
  if (channelName == nullptr) {
    *subscriber = subscribers_.back();
    subscribers_.pop_back();
    return 0;
  }
  const int index = GetChannelIndex(channelName);
  if (index != -1) subscriber->channels &= ~ChannelBit(index);
  return index;
}

void LogCommandParser::Log(const char* channelName, const char* format, ...) {
  if (channelName == nullptr || format == nullptr) return;
  AddChannel(channelName);
  const int channelIndex = GetChannelIndex(channelName);
  // Past the 32nd channel there is no bit to follow, so the line has no reader.
  if (channelIndex == -1) return;
  va_list arguments;
  va_start(arguments, format);
  std::string line = FormatConsoleText(format, arguments);
  va_end(arguments);
  const size_t length = line.size();
  if (length == 0) return;
  if (line.back() == '\n') line.pop_back();
  if (length > kLongestLogText) line.resize(length - 3);
  line += "\r\n";
  if (transport_ == nullptr) return;
  for (const auto& subscriber : subscribers_) {
    if (subscriber.channels & ChannelBit(channelIndex)) {
      transport_->SendText(subscriber.user, "%s", line.c_str());
    }
  }
}

LogCommandParser* CreateLogCommandParser() { return new LogCommandParser; }

void DestroyLogCommandParser(LogCommandParser* parser) { delete parser; }
