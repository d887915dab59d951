#include "net_extensions/topology/link_graph.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/containers/min_heap.h"

namespace DataStructures {

void LinkGraph::AddVertex(Key key) {
  if (adjacency_.try_emplace(key).second) ResetPathCache();
}

void LinkGraph::RemoveVertex(Key key) {
  const auto found = adjacency_.find(key);
  if (found == adjacency_.end()) return;
  const Links links = std::move(found->second);
  adjacency_.erase(found);
  for (const auto& [neighbour, weight] : links) adjacency_[neighbour].erase(key);
  std::erase_if(adjacency_, [](const auto& vertex) { return vertex.second.empty(); });
  ResetPathCache();
}

void LinkGraph::Link(Key key1, Key key2, Weight weight) {
  if (key1 == key2) return;
  adjacency_[key1][key2] = weight;
  adjacency_[key2][key1] = weight;
  ResetPathCache();
}

void LinkGraph::Unlink(Key key1, Key key2) {
  if (!IsLinked(key1, key2)) return;
  for (const auto& [vertex, neighbour] : {std::pair(key1, key2), std::pair(key2, key1)}) {
    const auto links = adjacency_.find(vertex);
    links->second.erase(neighbour);
    if (links->second.empty()) adjacency_.erase(links);
  }
  ResetPathCache();
}

void LinkGraph::Clear() {
  adjacency_.clear();
  pathCache_ = {};
}

bool LinkGraph::IsLinked(Key key1, Key key2) const {
  const auto links = adjacency_.find(key1);
  return links != adjacency_.end() && links->second.contains(key2);
}

bool LinkGraph::FindPath(Array<Key>& path, Key start, Key end, Weight infinity) const {
  path.Clear();
  if (start != end) {
    if (!adjacency_.contains(start) || !adjacency_.contains(end)) return false;
    const PathCache& cache = Predecessors(start, infinity);
    const size_t first = cache.IndexOf(start);
    const size_t last = cache.IndexOf(end);
    if (cache.predecessors[last] == kNoIndex) return true;
    for (size_t at = cache.predecessors[last]; at != first; at = cache.predecessors[at]) {
      path.Insert(cache.vertices[at]);
    }
  }
  path.Insert(start);
  std::ranges::reverse(path);
  path.Insert(end);
  return true;
}

bool LinkGraph::BuildRouteTree(RouteTree& tree, std::span<const Key> inputs, Key root,
                               Weight infinity) const {
  tree.FreeDescendants();
  tree.value = root;
  if (!adjacency_.contains(root)) return false;
  const PathCache& cache = Predecessors(root, infinity);
  const std::vector<size_t>& predecessors = cache.predecessors;

  // Each input's path is followed back only until it meets the tree.
  std::vector<std::unique_ptr<RouteTree>> unattached(VertexCount());
  std::vector<RouteTree*> nodes(VertexCount());
  nodes[cache.IndexOf(root)] = &tree;
  for (const Key input : inputs) {
    if (!adjacency_.contains(input)) continue;
    size_t at = cache.IndexOf(input);
    if (predecessors[at] == kNoIndex) continue;
    for (; !nodes[at]; at = predecessors[at]) {
      unattached[at] = std::make_unique<RouteTree>(cache.vertices[at]);
      nodes[at] = unattached[at].get();
    }
  }
  for (size_t at = 0; at < VertexCount(); ++at) {
    if (unattached[at]) nodes[predecessors[at]]->children.Insert(std::move(unattached[at]));
  }
  return !tree.children.IsEmpty();
}

size_t LinkGraph::PathCache::IndexOf(Key key) const {
  return static_cast<size_t>(std::ranges::lower_bound(vertices, key) - vertices.begin());
}

const LinkGraph::PathCache& LinkGraph::Predecessors(Key root, Weight infinity) const {
  if (!pathCache_.isValid || pathCache_.root != root || pathCache_.infinity != infinity) {
    BuildCostTable(root, infinity);
  }
  return pathCache_;
}

// Dijkstra's algorithm. The ties decide routes: of equally cheap vertices the lowest key settles
// first, and a vertex keeps the first predecessor that gave it its cost.
void LinkGraph::BuildCostTable(Key root, Weight infinity) const {
  pathCache_.isValid = true;
  pathCache_.root = root;
  pathCache_.infinity = infinity;
  std::vector<Key>& vertices = pathCache_.vertices;
  vertices.clear();
  for (const auto& [key, links] : adjacency_) vertices.push_back(key);
  std::vector<size_t>& predecessors = pathCache_.predecessors;
  predecessors.assign(VertexCount(), kNoIndex);
  const size_t rootIndex = pathCache_.IndexOf(root);

  // Two systems that are alone reach each other whatever their ping.
  if (VertexCount() == 2 && adjacency_.at(root).size() == 1) {
    predecessors[1 - rootIndex] = rootIndex;
    return;
  }

  std::vector<uint32_t> costs(VertexCount(), infinity);
  MinHeap<std::pair<uint32_t, size_t>, size_t> open;
  costs[rootIndex] = 0;
  open.Push({0, rootIndex}, rootIndex);
  while (!open.IsEmpty()) {
    const uint32_t currentCost = open.PeekWeight().first;
    const size_t current = open.Pop();
    if (currentCost > costs[current]) continue;  // A cheaper way was found after this entry.

    for (const auto& [key, weight] : adjacency_.at(vertices[current])) {
      const size_t neighbour = pathCache_.IndexOf(key);
      const uint32_t cost = currentCost + weight;
      if (cost >= costs[neighbour]) continue;
      costs[neighbour] = cost;
      predecessors[neighbour] = current;
      open.Push({cost, neighbour}, neighbour);
    }
  }
}

}  // namespace DataStructures
