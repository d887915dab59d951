// A script host as the world raises its events in it: the filterscripts or the gamemode. The world
// lies below the scripts, so it hands over the event's rules and its arguments as cells; every
// event that the world raises takes ids and numbers alone. Main thread only.
#pragma once

#include <array>
#include <concepts>
#include <span>
#include <type_traits>

#include "server/world/event_table.h"

class EventReceiver {
 public:
  // The host's half of the event, as the host's own `Raise` gives it.
  template <typename... Parameters>
  cell Raise(const Event<Parameters...>& event, std::type_identity_t<Parameters>... arguments) {
    static_assert((std::integral<Parameters> && ...), "the world raises events of ids and numbers");
    const std::array<cell, sizeof...(Parameters)> cells{static_cast<cell>(arguments)...};
    return RaiseWithCells(event, cells);
  }

 protected:
  ~EventReceiver() = default;

  // The arguments in the order of the event's parameters, converted as the host pushes them.
  virtual cell RaiseWithCells(const EventRule& event, std::span<const cell> arguments) = 0;
};
