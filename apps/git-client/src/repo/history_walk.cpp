#include "repo/history_walk.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "repo/commit_graph.hpp"
#include "repo/git.hpp"

namespace repo {
namespace {

constexpr std::uint32_t none = 0xFFFFFFFF;

std::optional<git_oid> parse_id(std::string_view hex) {
  if (hex.size() < GIT_OID_HEXSZ) return std::nullopt;
  git_oid id;
  if (git_oid_fromstrn(&id, hex.data(), GIT_OID_HEXSZ) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  return id;
}

std::string item_path(git_repository* repository, git_repository_item_t item) {
  GitBuf path;
  if (git_repository_item_path(path.get(), repository, item) < 0) {
    git_error_clear();
    return {};
  }
  return std::string(path.view());
}

// The commits that the shallow file makes roots, sorted for lookup.
std::vector<git_oid> read_shallow(git_repository* repository) {
  std::vector<git_oid> ids;
  const char* common = git_repository_commondir(repository);
  if (common == nullptr) return ids;
  std::ifstream in(std::filesystem::path(common) / "shallow");
  for (std::string line; std::getline(in, line);)
    if (auto id = parse_id(line)) ids.push_back(*id);
  std::sort(ids.begin(), ids.end(), [](const git_oid& a, const git_oid& b) { return git_oid_cmp(&a, &b) < 0; });
  return ids;
}

// The tips in the order git takes them, which decides between commits of
// equal time: HEAD, then the local branches, then the remote-tracking ones,
// each by name. A symbolic branch such as origin/HEAD counts at its own name.
std::vector<git_oid> history_tips(git_repository* repository, HistoryScope scope) {
  std::vector<git_oid> tips;
  ReferencePtr head;
  if (git_repository_head(out(head), repository) == 0) {
    if (const git_oid* target = git_reference_target(head.get())) tips.push_back(*target);
  }
  if (scope == HistoryScope::CurrentBranch) return tips;
  std::vector<std::pair<std::string, git_oid>> branches;
  ReferenceIteratorPtr iterator;
  if (git_reference_iterator_new(out(iterator), repository) == 0) {
    for (;;) {
      ReferencePtr ref;
      const int rc = git_reference_next(out(ref), iterator.get());
      if (rc == GIT_ITEROVER) break;
      if (rc < 0) continue;
      const std::string_view name = git_reference_name(ref.get());
      if (!name.starts_with("refs/heads/") && !name.starts_with("refs/remotes/")) continue;
      const git_oid* target = git_reference_target(ref.get());
      ReferencePtr resolved;
      if (target == nullptr) {
        if (git_reference_resolve(out(resolved), ref.get()) < 0) continue;
        target = git_reference_target(resolved.get());
        if (target == nullptr) continue;
      }
      branches.emplace_back(std::string(name), *target);
    }
  }
  // Local branches sort before remote-tracking ones by name alone.
  std::sort(branches.begin(), branches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& branch : branches) tips.push_back(branch.second);
  return tips;
}

// The parts of a commit object the walk needs, read without libgit2's commit
// parser. Lines that do not parse leave their field at its default.
struct RawCommit {
  std::int64_t time = 0;
  std::vector<git_oid> parents;
};

std::optional<git_oid> tag_target(std::string_view data) {
  if (!data.starts_with("object ")) return std::nullopt;
  return parse_id(data.substr(7));
}

void parse_commit(std::string_view data, RawCommit& out) {
  while (!data.empty()) {
    const std::size_t end = data.find('\n');
    const std::string_view line = data.substr(0, end);
    if (line.empty()) break;  // the message starts here
    if (line.starts_with("parent ")) {
      if (auto id = parse_id(line.substr(7))) out.parents.push_back(*id);
    } else if (line.starts_with("committer ")) {
      const std::size_t close = line.rfind('>');
      if (close != std::string_view::npos) {
        std::string_view rest = line.substr(close + 1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        std::int64_t time = 0;
        if (std::from_chars(rest.data(), rest.data() + rest.size(), time).ec == std::errc()) out.time = time;
      }
    }
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
}

class Walker {
public:
  Walker(git_odb* odb, const CommitGraph* graph, std::vector<git_oid> shallow)
      : odb_(odb), graph_(graph), shallow_(std::move(shallow)) {}

  // Lists up to `limit` commits; false when the graph contradicted itself,
  // in which case nothing listed can be trusted.
  bool run(const std::vector<git_oid>& tips, std::size_t limit, std::vector<HistoryCommit>& out) {
    std::vector<std::uint32_t> tip_nodes;
    for (const git_oid& tip : tips) {
      const std::uint32_t node = node_for_id(tip, /*peel=*/true);
      if (node == none || nodes_[node].visited) continue;
      nodes_[node].visited = true;
      by_generation_.emplace(nodes_[node].generation, node);
      tip_nodes.push_back(node);
    }
    for (const std::uint32_t node : tip_nodes) {
      if (!visit_down_to(nodes_[node].generation)) return false;
      if (nodes_[node].unlisted_children == 0) make_ready(node);
    }
    while (out.size() < limit && !ready_.empty()) {
      const std::uint32_t node = ready_.top().node;
      ready_.pop();
      out.push_back(entry(node));
      const Node& listed = nodes_[node];
      const std::uint32_t begin = listed.parents_begin, count = listed.parents_count;
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t parent = parent_nodes_[begin + k];
        if (!visit_down_to(nodes_[parent].generation)) return false;
        if (--nodes_[parent].unlisted_children == 0) make_ready(parent);
      }
    }
    return !broken_;
  }

private:
  struct Node {
    git_oid id{};
    std::int64_t time = 0;
    std::uint64_t generation = unknown_generation;
    std::uint32_t graph_position = none;
    // The parents as recorded (graph positions or ids), then as nodes once visited.
    std::uint32_t recorded_begin = 0, recorded_count = 0;
    std::uint32_t parents_begin = 0, parents_count = 0;
    std::uint32_t unlisted_children = 0;
    bool visited = false;
    bool ready = false;
  };

  struct ByGeneration {
    std::uint64_t generation;
    std::uint32_t node;
    bool operator<(const ByGeneration& other) const {
      return generation != other.generation ? generation < other.generation : node > other.node;
    }
  };
  struct ByTime {
    std::int64_t time;
    std::uint64_t order;
    std::uint32_t node;
    // The newest first; of equal times, the one that became ready first.
    bool operator<(const ByTime& other) const { return time != other.time ? time < other.time : order > other.order; }
  };

  bool is_shallow(const git_oid& id) const {
    return std::binary_search(shallow_.begin(), shallow_.end(), id,
                              [](const git_oid& a, const git_oid& b) { return git_oid_cmp(&a, &b) < 0; });
  }

  std::uint32_t node_for_position(std::uint32_t position) {
    if (auto it = by_position_.find(position); it != by_position_.end()) return it->second;
    if (!graph_->read(position, scratch_)) {
      broken_ = true;
      return none;
    }
    Node node;
    node.id = graph_->id(position);
    node.time = scratch_.time;
    node.generation = scratch_.generation;
    node.graph_position = position;
    node.recorded_begin = static_cast<std::uint32_t>(recorded_positions_.size());
    node.recorded_count = static_cast<std::uint32_t>(scratch_.parents.size());
    recorded_positions_.insert(recorded_positions_.end(), scratch_.parents.begin(), scratch_.parents.end());
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(node);
    by_position_.emplace(position, index);
    return index;
  }

  // The node of a commit by id: from the graph when it holds the commit,
  // else read from the object database. `peel` follows annotated tags, as a
  // branch may point at one. None when the object cannot be read.
  std::uint32_t node_for_id(const git_oid& start, bool peel) {
    git_oid id = start;
    for (int depth = 0; depth < 8; ++depth) {
      if (auto it = by_id_.find(id); it != by_id_.end()) return it->second;
      if (graph_ != nullptr) {
        if (auto position = graph_->find(id)) return node_for_position(*position);
      }
      OdbObjectPtr object;
      if (git_odb_read(out(object), odb_, &id) < 0) {
        git_error_clear();
        return none;
      }
      const std::string_view data(static_cast<const char*>(git_odb_object_data(object.get())),
                                  git_odb_object_size(object.get()));
      const git_object_t type = git_odb_object_type(object.get());
      if (type == GIT_OBJECT_TAG && peel) {
        const auto target = tag_target(data);
        if (!target) return none;
        id = *target;
        continue;
      }
      if (type != GIT_OBJECT_COMMIT) return none;
      RawCommit commit;
      parse_commit(data, commit);
      Node node;
      node.id = id;
      node.time = commit.time;
      node.recorded_begin = static_cast<std::uint32_t>(recorded_ids_.size());
      node.recorded_count = static_cast<std::uint32_t>(commit.parents.size());
      recorded_ids_.insert(recorded_ids_.end(), commit.parents.begin(), commit.parents.end());
      const auto index = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(node);
      by_id_.emplace(id, index);
      return index;
    }
    return none;
  }

  // Visits one commit: finds its parents' nodes and counts it as their child.
  void visit(std::uint32_t index) {
    const std::uint32_t begin = static_cast<std::uint32_t>(parent_nodes_.size());
    if (!is_shallow(nodes_[index].id)) {
      const Node node = nodes_[index];
      for (std::uint32_t k = 0; k < node.recorded_count; ++k) {
        const std::uint32_t parent = node.graph_position != none
                                         ? node_for_position(recorded_positions_[node.recorded_begin + k])
                                         : node_for_id(recorded_ids_[node.recorded_begin + k], /*peel=*/false);
        if (parent == none) continue;  // the line ends at a commit that cannot be read
        if (node.graph_position != none &&
            !graph_->generations_ordered(nodes_[parent].generation, node.generation))
          broken_ = true;
        parent_nodes_.push_back(parent);
      }
    }
    nodes_[index].parents_begin = begin;
    nodes_[index].parents_count = static_cast<std::uint32_t>(parent_nodes_.size()) - begin;
    for (std::uint32_t k = 0; k < nodes_[index].parents_count; ++k) {
      Node& parent = nodes_[parent_nodes_[begin + k]];
      // A commit already listed cannot gain a child unless the generations lied.
      if (parent.ready) broken_ = true;
      ++parent.unlisted_children;
      if (!parent.visited) {
        parent.visited = true;
        by_generation_.push({parent.generation, parent_nodes_[begin + k]});
      }
    }
  }

  // Visits every commit of generation `generation` or greater that the walk
  // has reached. Every child of a commit of that generation has a greater
  // one, so afterwards the commit's count of unlisted children is complete.
  bool visit_down_to(std::uint64_t generation) {
    while (!broken_ && !by_generation_.empty() && by_generation_.top().generation >= generation) {
      const std::uint32_t node = by_generation_.top().node;
      by_generation_.pop();
      visit(node);
    }
    return !broken_;
  }

  void make_ready(std::uint32_t node) {
    nodes_[node].ready = true;
    ready_.push({nodes_[node].time, next_order_++, node});
  }

  HistoryCommit entry(std::uint32_t index) const {
    const Node& node = nodes_[index];
    HistoryCommit commit;
    commit.id = node.id;
    commit.time = node.time;
    commit.from_graph = node.graph_position != none;
    commit.parents.reserve(node.recorded_count);
    for (std::uint32_t k = 0; k < node.recorded_count; ++k) {
      commit.parents.push_back(commit.from_graph ? graph_->id(recorded_positions_[node.recorded_begin + k])
                                                 : recorded_ids_[node.recorded_begin + k]);
    }
    return commit;
  }

  git_odb* odb_;
  const CommitGraph* graph_;
  std::vector<git_oid> shallow_;
  std::vector<Node> nodes_;
  std::unordered_map<std::uint32_t, std::uint32_t> by_position_;
  std::unordered_map<git_oid, std::uint32_t, OidHash, OidEqual> by_id_;
  std::vector<std::uint32_t> recorded_positions_;
  std::vector<git_oid> recorded_ids_;
  std::vector<std::uint32_t> parent_nodes_;
  std::priority_queue<ByGeneration> by_generation_;
  std::priority_queue<ByTime> ready_;
  std::uint64_t next_order_ = 0;
  GraphCommit scratch_;
  bool broken_ = false;
};

}  // namespace

std::vector<HistoryCommit> walk_history(git_repository* repository, std::size_t limit, UseCommitGraph use_graph,
                                        HistoryScope scope) {
  std::vector<HistoryCommit> commits;
  if (limit == 0) return commits;
  OdbPtr odb;
  if (git_repository_odb(out(odb), repository) < 0) {
    git_error_clear();
    return commits;
  }
  const auto tips = history_tips(repository, scope);
  auto shallow = read_shallow(repository);

  std::optional<CommitGraph> graph;
  if (use_graph == UseCommitGraph::Yes) {
    const std::string objects = item_path(repository, GIT_REPOSITORY_ITEM_OBJECTS);
    if (!objects.empty()) graph = CommitGraph::load(objects);
  }
  if (graph) {
    Walker walker(odb.get(), &*graph, shallow);
    if (walker.run(tips, limit, commits)) return commits;
    commits.clear();
  }
  Walker walker(odb.get(), nullptr, std::move(shallow));
  (void)walker.run(tips, limit, commits);
  return commits;
}

}  // namespace repo
