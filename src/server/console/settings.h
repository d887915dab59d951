// The table of settings. A row registers a console variable and is the way to read it without a
// look-up: `Config().streamDistance`. Any thread may read a number; a text belongs to the main
// thread, unless it is fixed at the start.
#pragma once

#include <atomic>
#include <forward_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "server/console/variable_store.h"

// The server refuses to start with it.
inline constexpr char kDefaultRconPassword[] = "pickanew";
// What the rule `version` tells browsers and clients.
inline constexpr char kServerVersion[] = "qz037";

void OnMaxPlayersChanged();
void OnStreamRateChanged();
void OnStreamDistanceChanged();
void OnPasswordChanged();

// What the rows of `Settings` are made with.
class SettingRegistry {
 public:
  SettingRegistry(const SettingRegistry&) = delete;
  SettingRegistry& operator=(const SettingRegistry&) = delete;

  // Called once the configuration file has had its say.
  void FreezeStartOnlySettings();

 protected:
  // Not a flag of the variable: it becomes read-only with `FreezeStartOnlySettings`.
  static constexpr VariableFlags kStartOnly = 0x100;

  SettingRegistry() = default;
  ~SettingRegistry() = default;

  template <typename Number>
  std::atomic<Number>& Add(const char* name, Number initial, VariableFlags flags = 0,
                           ConsoleVariable::Callback onChange = nullptr) {
    std::atomic<Number>& number = std::get<Numbers<Number>>(numbers_).emplace_front(initial);
    Register(name, &number, flags, onChange);
    return number;
  }

  std::string& Add(const char* name, const char* initial, VariableFlags flags = 0,
                   ConsoleVariable::Callback onChange = nullptr);

 private:
  template <typename Number>
  using Numbers = std::forward_list<std::atomic<Number>>;

  ConsoleVariable& Register(const char* name, ConsoleVariable::Value value, VariableFlags flags,
                            ConsoleVariable::Callback onChange);

  std::tuple<Numbers<float>, Numbers<int>, Numbers<bool>> numbers_;
  std::vector<const char*> startOnlyNames_;
};

// Made after the console, and the one that `Config()` gives. Assigning to a row runs no callback.
struct Settings : SettingRegistry {
  Settings();
  ~Settings();

  std::atomic<bool>& announce = Add("announce", true);
  std::atomic<int>& maxPlayers = Add("maxplayers", 50, kStartOnly, OnMaxPlayersChanged);
  std::atomic<int>& port = Add("port", 8904, kStartOnly);
  std::atomic<bool>& lanMode = Add("lanmode", false);
  std::atomic<bool>& query = Add("query", true);
  std::atomic<bool>& rcon = Add("rcon", true);
  std::atomic<bool>& logQueries = Add("logqueries", false);
  std::atomic<int>& streamRateMs = Add("stream_rate", 1000, 0, OnStreamRateChanged);
  std::atomic<float>& streamDistance = Add("stream_distance", 200.0f, 0, OnStreamDistanceChanged);
  std::atomic<int>& sleepMs = Add("sleep", 5);
  std::atomic<int>& maxNpcs = Add("maxnpc", 0);
  std::atomic<int>& onFootRate = Add("onfoot_rate", 30, kStartOnly);
  std::atomic<int>& inCarRate = Add("incar_rate", 30, kStartOnly);
  std::atomic<int>& weaponRate = Add("weapon_rate", 30, kStartOnly);
  std::atomic<int>& chatLogging = Add("chatlogging", 1);
  std::atomic<bool>& output = Add("output", false);
  std::atomic<bool>& timestamp = Add("timestamp", true);
  std::string& bind = Add("bind", "", kStartOnly);
  std::string& password = Add("password", "", kVariableSecret, OnPasswordChanged);
  std::string& hostName = Add("hostname", "Velk Server");
  std::string& language = Add("language", "");
  std::string& mapName = Add("mapname", "Corvena", kVariableRule);
  std::string& webUrl = Add("weburl", "example.com", kVariableRule);
  std::string& rconPassword = Add("rcon_password", kDefaultRconPassword, kVariableSecret);
  // These two only mirror the world. Browsers see weather 10 until somebody sets it.
  std::string& gravity = Add("gravity", "0.008");
  std::string& weather = Add("weather", "10", kVariableRule);
  std::string& gameModeText = Add("gamemodetext", "Unknown");
  std::string& filterScripts = Add("filterscripts", "", kStartOnly);
  std::string& plugins = Add("plugins", "", kStartOnly);
  std::string& noSign = Add("nosign", "", kStartOnly);
  std::string& logTimeFormat = Add("logtimeformat", "[%H:%M:%S]", kStartOnly);
  std::atomic<int>& messageHoleLimit = Add("messageholelimit", 3000);
  std::atomic<int>& messagesLimit = Add("messageslimit", 500);
  std::atomic<int>& acksLimit = Add("ackslimit", 3000);
  std::atomic<int>& playerTimeoutMs = Add("playertimeout", 10'000);
  std::atomic<int>& minConnectionTimeMs = Add("minconnectiontime", 0);
  std::atomic<bool>& myriad = Add("myriad", false);
  std::atomic<int>& lagCompMode = Add("lagcompmode", 1, kStartOnly);
  std::atomic<int>& connSeedTimeMs = Add("connseedtime", 300'000);
  std::atomic<int>& dbLogging = Add("db_logging", 0);
  std::atomic<int>& dbLogQueries = Add("db_log_queries", 0);
  std::atomic<int>& connCookies = Add("conncookies", 1);
  std::atomic<int>& cookieLogging = Add("cookielogging", 1);
  // "gamemode0" to "gamemode15": a name, and how many times in a row it is played.
  std::vector<std::string*> gameModes;

  // Registers the rules that tell browsers about this build, once "server.cfg" has run.
  void AddBuildRules();
  std::string* lagComp = nullptr;
  std::string* version = nullptr;
};

Settings& Config();
// False for the first lines of the log.
bool ConfigExists();

// Whether a join password of `text` lets everybody in. Operators write "password 0" for none.
bool MeansNoPassword(std::string_view text);

// Whether `attempt` opens the remote console. The time taken tells nothing about the password.
bool IsRconPassword(std::string_view attempt);
