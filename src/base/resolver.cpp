/*
 * Turns host text into IPv4 addresses and back. ResolveAllAddresses tries the text as a dotted
 * address first and only then asks a resolver, either the function held in g_lookup or
 * getaddrinfo. Failure of a system look-up and an unknown name both come out as an empty list.
 */
#include "base/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>

namespace {

std::atomic<NameLookup> g_lookup{nullptr};

// The C library would stop at the zero and answer for another host.
bool HasZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::vector<uint32_t> AskSystemResolver(const std::string& name) {
  addrinfo wanted{};
  wanted.ai_family = AF_INET;
  // With no socket type every address would come once for each type.
  wanted.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &wanted, &answer) != 0) return {};

  std::vector<uint32_t> addresses;
  for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
    // The hints ask for AF_INET only, so an entry holds a sockaddr_in. The address is copied out
    // before the list is freed.
    addresses.push_back(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
  }
  freeaddrinfo(answer);
  return addresses;
}

}  // namespace

std::optional<uint32_t> ParseDottedAddress(std::string_view text) {
  in_addr address{};
  if (HasZeroByte(text) || inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) {
    return std::nullopt;
  }
  return address.s_addr;
}

DottedAddressText DottedAddress(uint32_t address) {
  DottedAddressText text{};
  inet_ntop(AF_INET, &address, text.data(), text.size());
  return text;
}

std::string FormatDottedAddress(uint32_t address) { return DottedAddress(address).data(); }

std::vector<uint32_t> ResolveAllAddresses(std::string_view host) {
  if (host.empty() || HasZeroByte(host)) return {};
  if (const auto address = ParseDottedAddress(host)) return {*address};
  // Loaded once, so that a SetNameLookup in another thread cannot put null between the test and
  // the call.
  const NameLookup lookup = g_lookup.load();
  return (lookup != nullptr ? lookup : AskSystemResolver)(std::string(host));
}

std::optional<uint32_t> ResolveAddress(std::string_view host) {
  const std::vector<uint32_t> addresses = ResolveAllAddresses(host);
  if (addresses.empty()) return std::nullopt;
  return addresses.front();
}

sockaddr_in MakeSocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = address;
  // Only the port is converted; the address is already in network order.
  result.sin_port = htons(port);
  return result;
}

void SetNameLookup(NameLookup lookup) { g_lookup.store(lookup); }
