// IPv4 addresses from dotted text and from host names. An address is 32 bits in network byte order,
// as the socket calls take it; a port is in host order. Any thread may call these, but a look-up
// by name can block for seconds.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Takes exactly four decimal numbers of 0 to 255, and never looks anything up.
std::optional<uint32_t> ParseDottedAddress(std::string_view text);
// The dotted text of an address in a buffer of its own, for paths that allocate nothing.
using DottedAddressText = std::array<char, INET_ADDRSTRLEN>;
DottedAddressText DottedAddress(uint32_t address);
std::string FormatDottedAddress(uint32_t address);

// The addresses of a dotted text or a name, in the order of the answer; none when it is unknown.
std::vector<uint32_t> ResolveAllAddresses(std::string_view host);
// The first of them.
std::optional<uint32_t> ResolveAddress(std::string_view host);

sockaddr_in MakeSocketAddress(uint32_t address, uint16_t port);

// Sends the look-ups by name to `lookup`; null restores the system's resolver.
using NameLookup = std::vector<uint32_t> (*)(const std::string& name);
void SetNameLookup(NameLookup lookup);
