#include "net_extensions/topology/link_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using DataStructures::Array;
using DataStructures::LinkGraph;

// Systems are named by letters, which order as their keys do.
LinkGraph::Key System(char name, ConnectionGraphGroupID group = 0) {
  return {{static_cast<uint32_t>(name), 7777}, group};
}

char Name(LinkGraph::Key key) { return static_cast<char>(key.playerId.binaryAddress); }

struct NamedLink {
  std::string_view ends;
  LinkGraph::Weight weight = 1;
};

void AddLinks(LinkGraph& graph, const std::vector<NamedLink>& links) {
  for (const auto& [ends, weight] : links) graph.Link(System(ends[0]), System(ends[1]), weight);
}

std::string Describe(const LinkGraph& graph) {
  std::string text;
  for (const auto& [vertex, links] : graph.Vertices()) {
    text += {Name(vertex), '('};
    for (const auto& [key, weight] : links) text += Name(key) + std::to_string(weight);
    text += ')';
  }
  return text;
}

std::string Describe(const LinkGraph::RouteTree& tree) {
  std::string text(1, Name(tree.value));
  for (const auto& child : tree.children) text += '(' + Describe(*child) + ')';
  return text;
}

std::string Path(const LinkGraph& graph, char start, char end,
                 LinkGraph::Weight infinity = LinkGraph::kInfinity) {
  Array<LinkGraph::Key> path{System('?')};
  std::string text = graph.FindPath(path, System(start), System(end), infinity) ? "" : "false";
  for (const LinkGraph::Key key : path) text += Name(key);
  return text;
}

TEST(LinkGraph, StoresALinkAtBothEndsAndDropsAVertexWithItsLastLink) {
  LinkGraph graph;
  AddLinks(graph, {{"CB", 2}, {"AB", 9}, {"BA", 1}, {"EE"}, {"CD", 3}});
  EXPECT_EQ(Describe(graph), "A(B1)B(A1C2)C(B2D3)D(C3)");
  EXPECT_TRUE(graph.IsLinked(System('B'), System('C')));
  EXPECT_FALSE(graph.IsLinked(System('A'), System('C')));

  graph.Unlink(System('A'), System('C'));
  graph.RemoveVertex(System('Z'));
  graph.Unlink(System('B'), System('A'));
  EXPECT_EQ(Describe(graph), "B(C2)C(B2D3)D(C3)");

  AddLinks(graph, {{"DE", 4}});
  graph.RemoveVertex(System('C'));
  EXPECT_EQ(Describe(graph), "D(E4)E(D4)");
  graph.Unlink(System('D'), System('E'));
  EXPECT_EQ(Describe(graph), "");
}

TEST(LinkGraph, ASystemIsOneVertexAndKeepsItsFirstGroup) {
  LinkGraph graph;
  graph.Link(System('A', 1), System('B'), 1);
  graph.Link(System('A', 2), System('C'), 1);
  EXPECT_EQ(Describe(graph), "A(B1C1)B(A1)C(A1)");
  EXPECT_EQ(graph.Vertices().begin()->first.groupId, 1);
}

TEST(LinkGraph, FindsPaths) {
  const struct {
    const char* what;
    std::vector<NamedLink> links;
    std::string_view ends;
    const char* path;
  } kCases[] = {
      {"cheaper detour", {{"AB"}, {"BC"}, {"AC", 5}}, "AC", "ABC"},
      {"tie: lower key", {{"AC"}, {"CD"}, {"AB"}, {"BD"}}, "AD", "ABD"},
      {"tie: nearer hop", {{"AB", 2}, {"BD", 1}, {"AC", 1}, {"CD", 2}}, "AD", "ACD"},
      {"tie: free links", {{"AC", 0}, {"AD", 0}, {"CB", 0}, {"BE", 0}, {"DE", 0}}, "AE", "ACBE"},
      {"to itself", {}, "AA", "AA"},
      {"unknown start", {{"AB"}}, "CA", "false"},
      {"unknown end", {{"AB"}}, "AC", "false"},
      {"other component", {{"AB"}, {"CD"}}, "AD", ""},
      {"just below infinity", {{"AB", 65533}, {"BC"}}, "AC", "ABC"},
      {"at infinity", {{"AB", 65534}, {"BC"}}, "AC", ""},
      {"past 16 bits", {{"AB", 40000}, {"BC", 40000}}, "AC", ""},
      {"a lone pair", {{"AB", 65535}}, "BA", "BA"},
  };
  for (const auto& test : kCases) {
    LinkGraph graph;
    AddLinks(graph, test.links);
    EXPECT_EQ(Path(graph, test.ends[0], test.ends[1]), test.path) << test.what;
  }
}

TEST(LinkGraph, AnswersFromThePresentGraphAfterEveryChange) {
  LinkGraph graph;
  AddLinks(graph, {{"AC"}, {"CD"}, {"AD", 5}});
  EXPECT_EQ(Path(graph, 'A', 'D'), "ACD");
  EXPECT_EQ(Path(graph, 'A', 'D', /*infinity=*/2), "");
  EXPECT_EQ(Path(graph, 'D', 'A'), "DCA");
  EXPECT_EQ(Path(graph, 'A', 'D'), "ACD");
  AddLinks(graph, {{"AD", 1}});
  EXPECT_EQ(Path(graph, 'A', 'D'), "AD");
  graph.Unlink(System('A'), System('D'));
  EXPECT_EQ(Path(graph, 'A', 'D'), "ACD");
  graph.AddVertex(System('B'));
  EXPECT_EQ(Path(graph, 'A', 'D'), "ACD");
  graph.RemoveVertex(System('B'));
  EXPECT_EQ(Path(graph, 'A', 'D'), "ACD");
  graph.Clear();
  EXPECT_EQ(Path(graph, 'A', 'D'), "false");
}

TEST(LinkGraph, PathsCostWhatAnAllPairsSearchFinds) {
  constexpr int kSystems = 14;
  constexpr int kNoWay = 1'000'000;
  std::mt19937 random(10);
  for (int round = 0; round < 10; ++round) {
    LinkGraph graph;
    std::vector weights(kSystems, std::vector(kSystems, kNoWay));
    for (int i = 0; i < 24; ++i) {
      const auto a = static_cast<char>(random() % kSystems);
      const auto b = static_cast<char>(random() % kSystems);
      const auto weight = static_cast<LinkGraph::Weight>(random() % 6);
      graph.Link(System(a), System(b), weight);
      weights[a][b] = weights[b][a] = weight;
    }
    auto best = weights;
    for (int via = 0; via < kSystems; ++via) {
      for (auto& from : best) {
        for (int to = 0; to < kSystems; ++to) {
          from[to] = std::min(from[to], from[via] + best[via][to]);
        }
      }
    }
    for (char a = 0; a < kSystems; ++a) {
      for (char b = 0; b < a; ++b) {
        Array<LinkGraph::Key> path;
        graph.FindPath(path, System(a), System(b));
        int cost = path.IsEmpty() ? kNoWay : 0;
        for (size_t i = 1; i < path.Size(); ++i) cost += weights[Name(path[i - 1])][Name(path[i])];
        ASSERT_EQ(cost, best[a][b]);
      }
    }
  }
}

TEST(LinkGraph, ARouteTreeJoinsThePathsToWhatItCanReach) {
  LinkGraph graph;
  AddLinks(graph, {{"CA"}, {"AB"}, {"AE"}, {"CD"}, {"DE", 5}, {"CF"}, {"XY"}});
  LinkGraph::RouteTree tree;
  const auto build = [&](char root, std::string_view names) {
    Array<LinkGraph::Key> inputs;
    for (const char name : names) inputs.Insert(System(name));
    const bool built = graph.BuildRouteTree(tree, inputs, System(root));
    return (built ? "" : "false ") + Describe(tree);
  };
  EXPECT_EQ(build('C', "DEXBZEC"), "C(A(B)(E))(D)");
  EXPECT_EQ(build('B', "AD"), "B(A(C(D)))");
  EXPECT_EQ(build('C', "CXZ"), "false C");
  EXPECT_EQ(build('Z', "A"), "false Z");
}

}  // namespace
