#include "net_extensions/topology/link_graph.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/containers/min_heap.h"

namespace DataStructures {

void LinkGraph::AddVertex(Key key) {
  if (adjacency_.Contains(key)) return;
  adjacency_.PutNew(key, {});
  ResetPathCache();
}

void LinkGraph::RemoveVertex(Key key) {
  const auto links = adjacency_.Pop(key);
  if (!links) return;
  for (const auto& link : *links) adjacency_.Get(link.key).Erase(key);
  adjacency_.RemoveIf([](const auto& vertex) { return vertex.data.IsEmpty(); });
  ResetPathCache();
}

void LinkGraph::Link(Key key1, Key key2, Weight weight) {
  if (key1 == key2) return;
  AddVertex(key1);
  adjacency_.Get(key1).Put(key2, weight);
  AddVertex(key2);
  adjacency_.Get(key2).Put(key1, weight);
  ResetPathCache();
}

void LinkGraph::Unlink(Key key1, Key key2) {
  if (!IsLinked(key1, key2)) return;
  for (const auto& [vertex, neighbour] : {std::pair(key1, key2), std::pair(key2, key1)}) {
    Links& links = adjacency_.Get(vertex);
    links.Erase(neighbour);
    if (links.IsEmpty()) adjacency_.Erase(vertex);
  }
  ResetPathCache();
}

void LinkGraph::Clear() {
  adjacency_.Clear();
  pathCache_ = {};
}

bool LinkGraph::IsLinked(Key key1, Key key2) const {
  const Links* const links = adjacency_.Lookup(key1);
  return links && links->Contains(key2);
}

LinkGraph::Neighbour LinkGraph::LinkAt(size_t vertexIndex, size_t linkIndex) const {
  const Links& links = adjacency_.DataAt(vertexIndex);
  return {links.KeyAt(linkIndex), links.DataAt(linkIndex)};
}

bool LinkGraph::FindPath(Array<Key>& path, Key start, Key end, Weight infinity) const {
  path.Clear();
  if (start != end) {
    const size_t first = adjacency_.GetIndexAtKey(start);
    const size_t last = adjacency_.GetIndexAtKey(end);
    if (first == kNoIndex || last == kNoIndex) return false;

    const std::vector<size_t>& predecessors = Predecessors(first, infinity);
    if (predecessors[last] == kNoIndex) return true;
    for (size_t at = predecessors[last]; at != first; at = predecessors[at]) {
      path.Insert(VertexAt(at));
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
  const size_t rootIndex = adjacency_.GetIndexAtKey(root);
  if (rootIndex == kNoIndex) return false;
  const std::vector<size_t>& predecessors = Predecessors(rootIndex, infinity);

  // Each input's path is followed back only until it meets the tree.
  std::vector<std::unique_ptr<RouteTree>> unattached(VertexCount());
  std::vector<RouteTree*> nodes(VertexCount());
  nodes[rootIndex] = &tree;
  for (const Key input : inputs) {
    size_t at = adjacency_.GetIndexAtKey(input);
    if (at == kNoIndex || predecessors[at] == kNoIndex) continue;
    for (; !nodes[at]; at = predecessors[at]) {
      unattached[at] = std::make_unique<RouteTree>(VertexAt(at));
      nodes[at] = unattached[at].get();
    }
  }
  for (size_t at = 0; at < VertexCount(); ++at) {
    if (unattached[at]) nodes[predecessors[at]]->children.Insert(std::move(unattached[at]));
  }
  return !tree.children.IsEmpty();
}

const std::vector<size_t>& LinkGraph::Predecessors(size_t root, Weight infinity) const {
  if (pathCache_.root != root || pathCache_.infinity != infinity) BuildCostTable(root, infinity);
  return pathCache_.predecessors;
}

// Dijkstra's algorithm. The ties decide routes: of equally cheap vertices the lowest key settles
// first, and a vertex keeps the first predecessor that gave it its cost.
void LinkGraph::BuildCostTable(size_t root, Weight infinity) const {
  pathCache_ = {root, infinity, std::vector<size_t>(VertexCount(), kNoIndex)};
  std::vector<size_t>& predecessors = pathCache_.predecessors;

  // Two systems that are alone reach each other whatever their ping.
  if (VertexCount() == 2 && LinkCount(root) == 1) {
    predecessors[1 - root] = root;
    return;
  }

  std::vector<uint32_t> costs(VertexCount(), infinity);
  MinHeap<std::pair<uint32_t, size_t>, size_t> open;
  costs[root] = 0;
  open.Push({0, root}, root);
  while (!open.IsEmpty()) {
    const uint32_t currentCost = open.PeekWeight().first;
    const size_t current = open.Pop();
    if (currentCost > costs[current]) continue;  // A cheaper way was found after this entry.

    for (const auto& [key, weight] : adjacency_.DataAt(current)) {
      const size_t neighbour = adjacency_.GetIndexAtKey(key);
      const uint32_t cost = currentCost + weight;
      if (cost >= costs[neighbour]) continue;
      costs[neighbour] = cost;
      predecessors[neighbour] = current;
      open.Push({cost, neighbour}, neighbour);
    }
  }
}

}  // namespace DataStructures
