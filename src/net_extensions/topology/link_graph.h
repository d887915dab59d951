// Who is connected to whom: an undirected graph of systems, weighted by their pings, with the
// shortest paths through it. A vertex goes when its last link does.
//
// No operation locks by itself. Threads that share a graph hold `Lock` around every use, also
// around the queries, which fill caches.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "base/containers/array_list.h"
#include "base/containers/node_tree.h"
#include "net/wire/player_id.h"

using ConnectionGraphGroupID = uint8_t;

// A system and the group reported for it; these seven bytes are also its wire form. The group takes
// no part in comparisons, so a system is one vertex whatever others say about it.
#pragma pack(push, 1)
struct PlayerIdAndGroupId {
  PlayerID playerId;
  ConnectionGraphGroupID groupId = 0;

  friend constexpr bool operator==(PlayerIdAndGroupId a, PlayerIdAndGroupId b) {
    return a.playerId == b.playerId;
  }
  friend constexpr std::strong_ordering operator<=>(PlayerIdAndGroupId a, PlayerIdAndGroupId b) {
    return a.playerId <=> b.playerId;
  }
};
#pragma pack(pop)
static_assert(sizeof(PlayerIdAndGroupId) == 7);

namespace DataStructures {

class LinkGraph {
 public:
  using Key = PlayerIdAndGroupId;
  using Weight = uint16_t;
  using RouteTree = NodeTree<Key>;

  static constexpr Weight kInfinity = 0xFFFF;

  // A vertex's neighbours and the weights of its links to them. Peers send graphs of any size, so
  // both levels are balanced trees: a graph of n links is built in n log n.
  using Links = std::map<Key, Weight>;
  using Adjacency = std::map<Key, Links>;

  // Recursive, because a send made under it can come back through the router.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const {
    return std::unique_lock(mutex_);
  }

  // An edit that finds nothing to change does nothing.
  void AddVertex(Key key);
  void RemoveVertex(Key key);
  // Adds the link or sets its weight. A system is never linked to itself.
  void Link(Key key1, Key key2, Weight weight);
  void Unlink(Key key1, Key key2);
  void Clear();

  bool IsLinked(Key key1, Key key2) const;

  size_t VertexCount() const { return adjacency_.size(); }
  // Every vertex with its links, in ascending key order.
  const Adjacency& Vertices() const { return adjacency_; }

  // Makes `path` the cheapest way from `start` to `end`, both included; false when either is no
  // vertex. Callers rely on true with an empty path when every way costs `infinity` or more, and on
  // [start, end] when the two are the same.
  bool FindPath(Array<Key>& path, Key start, Key end, Weight infinity = kInfinity) const;

  // Makes `tree` the union of the paths from `root` to each of `inputs`, with children in ascending
  // key order. False when it reaches none of them.
  bool BuildRouteTree(RouteTree& tree, std::span<const Key> inputs, Key root,
                      Weight infinity = kInfinity) const;

 private:
  // The shortest paths from one root, which all queries share until the graph changes. Vertices
  // are numbered in ascending key order, which decides the ties.
  struct PathCache {
    bool isValid = false;
    Key root;
    Weight infinity = kInfinity;
    std::vector<Key> vertices;
    // By vertex number; `kNoIndex` for the root and for what it cannot reach.
    std::vector<size_t> predecessors;

    // The number of a vertex of the graph the cache was built from.
    size_t IndexOf(Key key) const;
  };

  void ResetPathCache() { pathCache_.isValid = false; }
  // The cache for `root`, which must be a vertex.
  const PathCache& Predecessors(Key root, Weight infinity) const;
  void BuildCostTable(Key root, Weight infinity) const;

  // Every link is stored at both of its ends.
  Adjacency adjacency_;
  mutable PathCache pathCache_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace DataStructures
