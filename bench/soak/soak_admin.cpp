/*
 * Puts load on the server's query port from a background thread while a caller runs console
 * commands and watches the log for their effect. The two meet in one pause flag: the caller raises
 * it around each command, and the thread then stops sending but goes on reading replies. A command
 * counts as done only by what the log gains after it, and is sent again while that is lacking.
 */
#include "soak_admin.h"

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "support/server/query_client.h"
#include "support/server/server_process.h"

namespace {

constexpr const char* kFloodAddresses[] = {"127.0.9.1", "127.0.9.2", "127.0.9.3"};
constexpr std::array<char, 5> kQueryOpcodes = {'i', 'r', 'c', 'd', 'p'};
// One flood query goes out after each pause, so all flood addresses together send at most about
// 2,000 a second.
constexpr auto kFloodPause = std::chrono::microseconds(500);
// A browser that asks as browsers do, well within an address's budget, so that its answers tell
// whether the server still serves while the flooders wait out theirs.
constexpr const char* kBrowserAddress = "127.0.9.9";
constexpr auto kBrowserInterval = std::chrono::milliseconds(500);
// Longer than the pause that the query limit puts on other addresses after an accepted query.
constexpr auto kQuietBeforeCommand = std::chrono::milliseconds(60);
// Leaves room for three sends of one command, at about 0, 15 and 30 seconds.
constexpr auto kConfirmLimit = std::chrono::seconds(40);
// A gamemode change takes a few seconds; a lost command is sent again after this.
constexpr auto kResendAfter = std::chrono::seconds(15);

}  // namespace

// Opens the file anew each time and reads from the stored offset to the end. A file that cannot be
// opened gives an empty string and leaves the offset alone, so its text is picked up later. Binary
// mode keeps the string's size equal to the bytes read, which the offset relies on.
std::string FileFollower::ReadNew() {
  std::ifstream file(path_, std::ios::binary);
  if (!file) return {};
  file.seekg(static_cast<std::streamoff>(offset_));
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  offset_ += text.size();
  return text;
}

// The thread starts in the initialiser list, so thread_ must stay the last member: Run uses the
// flags and counters at once.
QueryFlood::QueryFlood(uint16_t serverPort) : serverPort_(serverPort), thread_([this] { Run(); }) {}

// Run sees the flag at the top of its next turn. Relaxed order is enough, as the flag guards no
// other data and join() does the synchronising.
QueryFlood::~QueryFlood() {
  isStopping_.store(true, std::memory_order_relaxed);
  thread_.join();
}

void QueryFlood::Run() {
  std::vector<std::unique_ptr<QueryClient>> clients;
  for (const char* address : kFloodAddresses) {
    clients.push_back(std::make_unique<QueryClient>(serverPort_, address));
  }
  clients.push_back(std::make_unique<QueryClient>(serverPort_, kBrowserAddress));
  const QueryClient& browser = *clients.back();
  // The browser stands last, so the indexes below this count are the flooders'.
  const size_t flooders = clients.size() - 1;
  auto nextBrowserQuery = std::chrono::steady_clock::now();
  size_t turn = 0;
  while (!isStopping_.load(std::memory_order_relaxed)) {
    std::this_thread::sleep_for(kFloodPause);
    for (const auto& client : clients) {
      while (client->Receive(std::chrono::milliseconds(0))) {
        replies_.fetch_add(1, std::memory_order_relaxed);
      }
    }
    // Comes after the replies are drained, so that answers are still counted during a pause.
    if (isPaused_.load(std::memory_order_relaxed)) continue;
    if (const auto now = std::chrono::steady_clock::now(); now >= nextBrowserQuery) {
      browser.Send(browser.Header('i'));
      nextBrowserQuery = now + kBrowserInterval;
    }
    const QueryClient& client = *clients[turn % flooders];
    // The opcode moves on once every flooder has sent it: turns 0 to 2 send 'i', turns 3 to 5 send
    // 'r', and turn 15 starts again at 'i'.
    const char opcode = kQueryOpcodes[turn / flooders % kQueryOpcodes.size()];
    QueryClient::Bytes query = client.Header(opcode);
    // A ping carries four bytes that come back with it.
    if (opcode == 'p') query.insert(query.end(), {1, 2, 3, static_cast<uint8_t>(turn)});
    client.Send(query);
    sent_.fetch_add(1, std::memory_order_relaxed);
    ++turn;
  }
}

Administrator::Administrator(uint16_t serverPort, std::filesystem::path log, QueryFlood& flood)
    : serverPort_(serverPort), follower_(std::move(log)), flood_(flood) {}

// Blocks the caller for up to about kConfirmLimit. The log is read once up front and thrown away,
// so that an older line with the same words cannot confirm this command.
bool Administrator::Run(std::string_view command, std::string_view confirmation) {
  (void)follower_.ReadNew();
  std::string since;
  const QueryClient console(serverPort_);
  const auto start = std::chrono::steady_clock::now();
  // Set back by one whole interval, so that the first pass sends at once.
  auto sentAt = start - kResendAfter;
  while (std::chrono::steady_clock::now() - start < kConfirmLimit) {
    if (std::chrono::steady_clock::now() - sentAt >= kResendAfter) {
      flood_.SetPaused(true);
      std::this_thread::sleep_for(kQuietBeforeCommand);
      (void)console.RunRcon(ServerProcess::kRconPassword, command, std::chrono::milliseconds(100));
      flood_.SetPaused(false);
      sentAt = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    since += follower_.ReadNew();
    // Searches all that was gathered, not just the newest piece, since a read may end in the
    // middle of the line.
    if (since.find(confirmation) != std::string::npos) return true;
  }
  return false;
}
