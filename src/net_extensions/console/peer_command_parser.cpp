#include "net_extensions/console/peer_command_parser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

constexpr int kConnectionListCapacity = 32;
constexpr int kAdvertisementLimit = 400;

// What one command sees: its words, converted on demand, and where its report goes.
class Call {
 public:
  Call(NetPeerInterface& target, const char* name, char** words, CommandParserInterface& parser,
       TransportInterface& transport, PlayerID user)
      : peer(target),
        words_(words),
        name_(name),
        parser_(parser),
        transport_(transport),
        user_(user) {}

  // A number that does not parse is 0. Values up to 2^32 - 1 keep their bits, so an address may
  // be typed signed or unsigned.
  int Int(int index) const { return static_cast<int>(strtoll(words_[index], nullptr, 10)); }
  uint16_t UShort(int index) const { return static_cast<uint16_t>(Int(index)); }
  uint8_t UChar(int index) const { return static_cast<uint8_t>(Int(index)); }
  bool Bool(int index) const { return Int(index) != 0; }
  double Double(int index) const { return atof(words_[index]); }
  const char* Text(int index) const { return words_[index]; }
  PlayerID Address(int index) const {
    return CommandParserInterface::MakePlayerID(Int(index), Int(index + 1));
  }
  // A typed length may not reach past the word: its closing NUL is the last byte it may cover.
  int LengthOf(int textIndex, int lengthIndex, int limit = 0x7FFFFFFF) const {
    const int available = static_cast<int>(std::min<size_t>(strlen(Text(textIndex)) + 1, limit));
    return std::clamp(Int(lengthIndex), 0, available);
  }

  template <typename Result>
  void Report(Result result) const {
    parser_.ReportResult(result, name_, &transport_, user_);
  }
  void Report() const { parser_.ReportResult(name_, &transport_, user_); }
  template <typename... Values>
  void Send(const char* format, Values... values) const {
    // A fixed text goes out as it stands, so that its "%" signs are never read as conversions.
    if constexpr (sizeof...(Values) == 0) {
      transport_.SendText(user_, "%s", format);
    } else {
      transport_.SendText(user_, format, values...);
    }
  }

  NetPeerInterface& peer;

 private:
  char** words_;
  const char* name_;
  CommandParserInterface& parser_;
  TransportInterface& transport_;
  PlayerID user_;
};

void SendAddressLine(const Call& call, const char* prefix, PlayerID address) {
  call.Send("%s%s %i:%i\r\n", prefix, call.peer.PlayerIDToDottedIP(address),
            static_cast<int>(address.binaryAddress), address.port);
}

void ReportConnectionList(const Call& call) {
  PlayerID systems[kConnectionListCapacity];
  uint16_t count = kConnectionListCapacity;
  if (!call.peer.GetConnectionList(systems, &count)) {
    call.Send("GetConnectionList() returned false.\r\n");
  } else if (count == 0) {
    call.Send("GetConnectionList() returned no systems connected.\r\n");
  } else {
    call.Send("GetConnectionList() returned:\r\n");
    const int shown = std::min<int>(count, kConnectionListCapacity);
    for (int index = 0; index < shown; ++index) {
      call.Send("%i %s %i:%i\r\n", index, call.peer.PlayerIDToDottedIP(systems[index]),
                static_cast<int>(systems[index].binaryAddress), systems[index].port);
    }
  }
}

void ReportIncomingPassword(const Call& call) {
  char password[256];
  int length = sizeof password - 1;
  call.peer.GetIncomingPassword(password, &length);
  length = std::clamp(length, 0, static_cast<int>(sizeof password - 1));
  password[length] = '\0';
  if (length > 0) {
    call.Report(static_cast<const char*>(password));
  } else {
    call.Report(0);
  }
}

struct PeerCommand {
  const char* name;
  uint8_t parameterCount;
  const char* help;
  void (*run)(const Call& call);
};

constexpr PeerCommand kCommands[] = {
    {"Initialize", 4,
     "( unsigned short maxConnections, unsigned short localPort, int _threadSleepTimer, const "
     "char *forceHostAddress );",
     [](const Call& c) {
       // A peer without room for any connection is refused before it is asked.
       c.Report(c.UShort(0) != 0 &&
                c.peer.Initialize(c.UShort(0), c.UShort(1), c.Int(2), c.Text(3)));
     }},
    {"InitializeSecurity", 0, "();",
     [](const Call& c) {
       c.peer.InitializeSecurity(nullptr, nullptr, nullptr, nullptr);
       c.Report();
     }},
    {"DisableSecurity", 0, "( void );",
     [](const Call& c) {
       c.peer.DisableSecurity();
       c.Report();
     }},
    {"SetMaximumIncomingConnections", 1, "( unsigned short numberAllowed );",
     [](const Call& c) {
       c.peer.SetMaximumIncomingConnections(c.UShort(0));
       c.Report();
     }},
    {"GetMaximumIncomingConnections", 0, "( void ) const;",
     [](const Call& c) { c.Report(static_cast<int>(c.peer.GetMaximumIncomingConnections())); }},
    {"Connect", 4,
     "( const char* host, unsigned short remotePort, char* passwordData, int passwordDataLength "
     ");",
     [](const Call& c) {
       c.Report(c.peer.Connect(c.Text(0), c.UShort(1), c.Text(2), c.LengthOf(2, 3)));
     }},
    {"Disconnect", 2, "( unsigned int blockDuration, unsigned char orderingChannel=0 );",
     [](const Call& c) {
       c.peer.Disconnect(static_cast<uint32_t>(c.Int(0)), c.UChar(1));
       c.Report();
     }},
    {"IsActive", 0, "( void ) const;", [](const Call& c) { c.Report(c.peer.IsActive()); }},
    {"GetConnectionList", 0, "() const;", ReportConnectionList},
    {"CloseConnection", 4,
     "( const PlayerID target, bool sendDisconnectionNotification, unsigned char "
     "orderingChannel=0 );",
     [](const Call& c) {
       c.peer.CloseConnection(c.Address(0), c.Bool(2), c.UChar(3));
       c.Report();
     }},
    {"GetIndexFromPlayerID", 2, "( const PlayerID playerId );",
     [](const Call& c) { c.Report(c.peer.GetIndexFromPlayerID(c.Address(0))); }},
    {"GetPlayerIDFromIndex", 1, "( int index );",
     [](const Call& c) { c.Report(c.peer.GetPlayerIDFromIndex(c.Int(0))); }},
    {"AddToBanList", 2, "( const char *IP, NetTime milliseconds=0 );",
     [](const Call& c) {
       c.peer.AddToBanList(c.Text(0), static_cast<uint32_t>(c.Int(1)));
       c.Report();
     }},
    {"RemoveFromBanList", 1, "( const char *IP );",
     [](const Call& c) {
       c.peer.RemoveFromBanList(c.Text(0));
       c.Report();
     }},
    {"ClearBanList", 0, "( void );",
     [](const Call& c) {
       c.peer.ClearBanList();
       c.Report();
     }},
    {"IsBanned", 1, "( const char *IP );",
     [](const Call& c) { c.Report(c.peer.IsBanned(c.Text(0))); }},
    {"Ping1", 2, "( const PlayerID target );",
     [](const Call& c) {
       c.peer.Ping(c.Address(0));
       c.Report();
     }},
    {"Ping2", 3,
     "( const char* host, unsigned short remotePort, bool onlyReplyOnAcceptingConnections );",
     [](const Call& c) {
       c.peer.Ping(c.Text(0), c.UShort(1), c.Bool(2));
       c.Report();
     }},
    {"GetAveragePing", 2, "( const PlayerID playerId );",
     [](const Call& c) { c.Report(c.peer.GetAveragePing(c.Address(0))); }},
    {"GetLastPing", 2, "( const PlayerID playerId ) const;",
     [](const Call& c) { c.Report(c.peer.GetLastPing(c.Address(0))); }},
    {"GetLowestPing", 2, "( const PlayerID playerId ) const;",
     [](const Call& c) { c.Report(c.peer.GetLowestPing(c.Address(0))); }},
    {"SetOccasionalPing", 1, "( bool doPing );",
     [](const Call& c) {
       c.peer.SetOccasionalPing(c.Bool(0));
       c.Report();
     }},
    {"SetOfflinePingResponse", 2, "( const char *data, const unsigned int length );",
     [](const Call& c) {
       c.peer.SetOfflinePingResponse(c.Text(0), static_cast<uint32_t>(c.LengthOf(0, 1)));
       c.Report();
     }},
    {"GetInternalID", 0, "( void ) const;",
     [](const Call& c) { c.Report(c.peer.GetInternalID()); }},
    {"GetExternalID", 2, "( const PlayerID target ) const;",
     [](const Call& c) { c.Report(c.peer.GetExternalID(c.Address(0))); }},
    {"SetTimeoutTime", 3, "( NetTime timeMS, const PlayerID target );",
     [](const Call& c) {
       c.peer.SetTimeoutTime(static_cast<NetTime>(c.Int(0)), c.Address(1));
       c.Report();
     }},
    {"SetMTUSize", 1, "( int size );",
     [](const Call& c) { c.Report(c.peer.SetMTUSize(c.Int(0))); }},
    {"GetMTUSize", 0, "( void ) const;", [](const Call& c) { c.Report(c.peer.GetMTUSize()); }},
    {"GetNumberOfAddresses", 0, "( void );",
     [](const Call& c) { c.Report(static_cast<int>(c.peer.GetNumberOfAddresses())); }},
    {"PlayerIDToDottedIP", 2, "( const PlayerID playerId ) const;",
     [](const Call& c) { c.Report(c.peer.PlayerIDToDottedIP(c.Address(0))); }},
    {"IPToPlayerID", 2, "( const char* host, unsigned short remotePort );",
     [](const Call& c) {
       PlayerID result = UNASSIGNED_PLAYER_ID;
       c.peer.IPToPlayerID(c.Text(0), c.UShort(1), &result);
       if (result == UNASSIGNED_PLAYER_ID) {
         c.Send("IPToPlayerID(): UNASSIGNED_PLAYER_ID.\r\n");
       } else {
         SendAddressLine(c, "IPToPlayerID(): ", result);
       }
     }},
    {"GetLocalIP", 1, "( unsigned int index );",
     [](const Call& c) { c.Report(c.peer.GetLocalIP(static_cast<unsigned>(c.Int(0)))); }},
    {"AllowConnectionResponseIPMigration", 1, "( bool allow );",
     [](const Call& c) {
       c.peer.AllowConnectionResponseIPMigration(c.Bool(0));
       c.Report();
     }},
    {"AdvertiseSystem", 4,
     "( const char *host, unsigned short remotePort, const char *data, int dataLength );",
     [](const Call& c) {
       c.peer.AdvertiseSystem(c.Text(0), c.UShort(1), c.Text(2),
                              c.LengthOf(2, 3, kAdvertisementLimit));
       c.Report();
     }},
    {"SetIncomingPassword", 2, "( const char* passwordData, int passwordDataLength );",
     [](const Call& c) {
       c.peer.SetIncomingPassword(c.Text(0), c.LengthOf(0, 1));
       c.Report();
     }},
    {"GetIncomingPassword", 0, "( void );", ReportIncomingPassword},
    {"ApplyNetworkSimulator", 3,
     "( double maxSendBPS, unsigned short minExtraPing, unsigned short extraPingVariance);",
     [](const Call& c) {
       c.peer.ApplyNetworkSimulator(c.Double(0), c.UShort(1), c.UShort(2));
       c.Report();
     }},
    {"IsNetworkSimulatorActive", 0, "( void );",
     [](const Call& c) { c.Report(c.peer.IsNetworkSimulatorActive()); }},
};
static_assert(std::size(kCommands) == 38);

}  // namespace

PeerCommandParser::PeerCommandParser() {
  for (const PeerCommand& command : kCommands) {
    AddCommand(command.parameterCount, command.name, command.help);
  }
}

void PeerCommandParser::SendParserHelp(TransportInterface* transport, PlayerID user) {
  if (peer_ == nullptr) {
    transport->SendText(user, "Parser not active.  Call SetNetPeerInterface.\r\n");
    return;
  }
  transport->SendText(user, "The Peer parser provides mirror functions to NetPeer\r\n");
  transport->SendText(user, "PlayerIDs take two parameters: send <BinaryAddress> <Port>.\r\n");
  transport->SendText(user, "For bool, send 1 or 0.\r\n");
}

bool PeerCommandParser::ExecuteCommand(const char* command, unsigned numParameters,
                                       char** parameterList, TransportInterface* transport,
                                       PlayerID user, const char* /*lineCopy*/) {
  if (peer_ == nullptr) return false;
  for (const PeerCommand& entry : kCommands) {
    if (strcmp(entry.name, command) != 0) continue;
    // Called directly, a parser may get fewer words than the command reads.
    if (numParameters < entry.parameterCount) return true;
    entry.run(Call(*peer_, entry.name, parameterList, *this, *transport, user));
    return true;
  }
  return true;
}

PeerCommandParser* CreatePeerCommandParser() { return new PeerCommandParser; }

void DestroyPeerCommandParser(PeerCommandParser* parser) { delete parser; }
