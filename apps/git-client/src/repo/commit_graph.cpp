/*
 * Maps git's commit-graph files read-only and answers, without parsing any commit object, which
 * position an id has, which id a position has, and a commit's parents, time and generation. load
 * takes the single commit-graph file if it parses, else the layers of commit-graph-chain in order,
 * each checked to name the layers below it as its bases. Positions are global: a layer's commits
 * are numbered from its base, the sum of the counts of the layers beneath it, and parent fields
 * refer to these global positions. Each Layer holds raw pointers into its own MappedFile, so the
 * graph stays readable only while its layers own their mappings.
 */
#include "repo/commit_graph.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace repo {

// Fails when the file cannot be opened, is not a regular file, is empty or cannot be mapped; an
// empty file never reaches mmap, so data stays MAP_FAILED and nothing is returned.
std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  void* data = MAP_FAILED;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping keeps the file's contents; the descriptor is not needed.
  ::close(fd);
  if (data == MAP_FAILED) return std::nullopt;
  return MappedFile(static_cast<const unsigned char*>(data), static_cast<std::size_t>(info.st_size));
}

// The moved-from object is left with no mapping, so its destructor unmaps nothing that the new
// owner still uses.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// The self-move check matters: without it the mapping would be unmapped and then kept as this
// object's own.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

namespace {

// Byte sizes of the format's pieces; a data entry is the tree's hash followed by four 32-bit
// words, which read() takes as the first parent, the second parent, the level with high time bits,
// and the low time bits.
constexpr std::size_t hash_size = GIT_OID_RAWSZ;  // SHA-1; libgit2 knows no other
constexpr std::size_t header_size = 8;
constexpr std::size_t toc_entry_size = 12;
constexpr std::size_t fanout_size = 256 * 4;
constexpr std::size_t data_entry_size = hash_size + 16;

// Parent fields of the commit data: no parent, and the flag that sends the
// second field to the extra edge list.
constexpr std::uint32_t no_parent = 0x70000000;
constexpr std::uint32_t edge_flag = 0x80000000;
// Positions at or above "no parent" cannot be told from the markers.
constexpr std::uint32_t max_commits = no_parent;
constexpr std::uint64_t max_topological_level = 0x3FFFFFFF;

// Packs four characters big-endian, so that a name compares equal to be32 of a table-of-contents
// id.
constexpr std::uint32_t chunk_id(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::uint64_t be64(const unsigned char* p) { return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4); }

struct Chunk {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The chunks named in the table of contents, each checked to lie between the
// table and the trailing hash. Nothing when the table is malformed.
struct Chunks {
  Chunk fanout, oids, data, edges, generations, overflow, bases;
};

// The table has chunk_count entries plus a terminating one, and each chunk ends where the next
// entry's offset starts. For 3 chunks, toc_end is 8 + 4 * 12 = 56, so the file must hold at least
// 76 bytes. A repeated id, or one of zero, rejects the whole table, and a chunk that is not listed
// stays empty with a null pointer.
std::optional<Chunks> read_chunks(std::span<const unsigned char> file, unsigned chunk_count) {
  const std::size_t toc_end = header_size + (chunk_count + 1) * toc_entry_size;
  if (file.size() < toc_end + hash_size) return std::nullopt;
  const std::size_t data_end = file.size() - hash_size;
  Chunks chunks;
  std::vector<std::uint32_t> seen;
  for (unsigned i = 0; i < chunk_count; ++i) {
    const unsigned char* entry = file.data() + header_size + i * toc_entry_size;
    const std::uint32_t id = be32(entry);
    const std::uint64_t start = be64(entry + 4);
    const std::uint64_t end = be64(entry + 4 + toc_entry_size);
    if (id == 0 || start < toc_end || end < start || end > data_end) return std::nullopt;
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) return std::nullopt;
    seen.push_back(id);
    const Chunk chunk{file.data() + start, static_cast<std::size_t>(end - start)};
    switch (id) {
      case chunk_id("OIDF"): chunks.fanout = chunk; break;
      case chunk_id("OIDL"): chunks.oids = chunk; break;
      case chunk_id("CDAT"): chunks.data = chunk; break;
      case chunk_id("EDGE"): chunks.edges = chunk; break;
      case chunk_id("GDA2"): chunks.generations = chunk; break;
      case chunk_id("GDO2"): chunks.overflow = chunk; break;
      case chunk_id("BASE"): chunks.bases = chunk; break;
      default: break;  // Bloom filters and chunks of later versions are not needed
    }
  }
  // The terminating entry's id must be zero.
  if (be32(file.data() + header_size + chunk_count * toc_entry_size) != 0) return std::nullopt;
  return chunks;
}

// Accepts exactly a full-length hex id; a failed parse clears libgit2's error so that it does not
// linger for a later call.
std::optional<git_oid> parse_hex_id(std::string_view text) {
  if (text.size() != GIT_OID_HEXSZ) return std::nullopt;
  git_oid id;
  if (git_oid_fromstrn(&id, text.data(), text.size()) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  return id;
}

// The ids listed by commit-graph-chain, lowest layer first; reading stops at
// the first line that is not an id.
std::vector<git_oid> read_chain(const std::filesystem::path& path) {
  std::vector<git_oid> ids;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto id = parse_hex_id(line);
    if (!id) break;
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace

// Accepts only version 1 with hash version 1, and a base count equal to the number of layers
// below. The fanout must never decrease, and its last entry is the layer's commit count.
std::optional<CommitGraph::Layer> CommitGraph::parse_layer(MappedFile file, std::uint32_t base,
                                                           std::span<const git_oid> expected_bases) {
  const auto bytes = file.bytes();
  if (bytes.size() < header_size) return std::nullopt;
  if (std::memcmp(bytes.data(), "CGPH", 4) != 0 || bytes[4] != 1 || bytes[5] != 1) return std::nullopt;
  const unsigned chunk_count = bytes[6];
  const unsigned base_count = bytes[7];
  if (base_count != expected_bases.size()) return std::nullopt;
  const auto chunks = read_chunks(bytes, chunk_count);
  if (!chunks) return std::nullopt;

  Layer layer;
  if (chunks->fanout.size != fanout_size) return std::nullopt;
  std::uint32_t previous = 0;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t value = be32(chunks->fanout.data + 4 * i);
    if (value < previous) return std::nullopt;
    previous = value;
  }
  layer.count = previous;
  // This keeps base + count at or below no_parent, so no position can be taken for a marker: with
  // a base of 0x6FFFFFF0, a count of 0x20 is refused.
  if (layer.count > max_commits - base) return std::nullopt;
  const std::size_t n = layer.count;
  if (chunks->oids.size != n * hash_size || chunks->data.size != n * data_entry_size) return std::nullopt;
  // An absent edge or overflow chunk has size 0 and passes; a generations chunk may be absent, but
  // when present it must hold one word per commit.
  if (chunks->edges.size % 4 != 0 || chunks->overflow.size % 8 != 0) return std::nullopt;
  if (chunks->generations.data != nullptr && chunks->generations.size != n * 4) return std::nullopt;
  if (chunks->bases.size != base_count * hash_size) return std::nullopt;
  for (std::size_t i = 0; i < base_count; ++i) {
    if (std::memcmp(chunks->bases.data + i * hash_size, expected_bases[i].id, hash_size) != 0) return std::nullopt;
  }

  layer.base = base;
  layer.fanout = chunks->fanout.data;
  layer.oids = chunks->oids.data;
  layer.data = chunks->data.data;
  layer.edges = chunks->edges.data;
  layer.edge_count = chunks->edges.size / 4;
  layer.generations = chunks->generations.data;
  layer.overflow = chunks->overflow.data;
  layer.overflow_count = chunks->overflow.size / 8;
  // The pointers taken above stay valid after this move, because moving a MappedFile moves only
  // its pointer, not the mapping itself.
  layer.file = std::move(file);
  return layer;
}

// A single commit-graph file that exists and parses is used alone; the chain is read only when it
// does not.
std::optional<CommitGraph> CommitGraph::load(const std::filesystem::path& objects_dir) {
  CommitGraph graph;
  const auto info = objects_dir / "info";
  if (auto file = MappedFile::open(info / "commit-graph")) {
    if (auto layer = parse_layer(std::move(*file), 0, {})) graph.layers_.push_back(std::move(*layer));
  }
  if (graph.layers_.empty()) {
    // A chain is used up to its first layer that is missing or does not
    // match: the layers below it are complete graphs of their own.
    const auto chain = read_chain(info / "commit-graphs" / "commit-graph-chain");
    std::uint32_t base = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      std::array<char, GIT_OID_HEXSZ + 1> hex{};
      git_oid_tostr(hex.data(), hex.size(), &chain[i]);
      auto file = MappedFile::open(info / "commit-graphs" / ("graph-" + std::string(hex.data()) + ".graph"));
      if (!file) break;
      // The trailing hash names the file; a file that does not end in its
      // own name has been cut short or replaced.
      const auto bytes = file->bytes();
      if (bytes.size() < hash_size || std::memcmp(bytes.data() + bytes.size() - hash_size, chain[i].id, hash_size) != 0)
        break;
      // Layer i must list the chain's first i ids as its bases, and its positions start after
      // theirs.
      auto layer = parse_layer(std::move(*file), base, std::span(chain).first(i));
      if (!layer) break;
      base += layer->count;
      graph.layers_.push_back(std::move(*layer));
    }
  }
  if (graph.layers_.empty()) return std::nullopt;
  graph.total_ = graph.layers_.back().base + graph.layers_.back().count;
  // Corrected dates of one layer cannot be compared with topological levels
  // of another, so they are used only when every layer has them.
  graph.corrected_dates_ =
      std::all_of(graph.layers_.begin(), graph.layers_.end(), [](const Layer& l) { return l.generations != nullptr; });
  return graph;
}

// A position belongs to the layer whose range [base, base + count) holds it, and none holds a
// position at or past total_.
const CommitGraph::Layer* CommitGraph::layer_of(std::uint32_t position) const {
  for (const Layer& layer : layers_)
    if (position >= layer.base && position - layer.base < layer.count) return &layer;
  return nullptr;
}

// For first byte b the fanout bounds the candidates to [fanout[b-1], fanout[b]), with 0 as the
// lower bound when b is 0, and a binary search runs over the sorted ids in that range. Layers are
// searched from the lowest up, and a hit is returned as a global position.
std::optional<std::uint32_t> CommitGraph::find(const git_oid& id) const {
  for (const Layer& layer : layers_) {
    const unsigned first_byte = id.id[0];
    std::uint32_t low = first_byte == 0 ? 0 : be32(layer.fanout + 4 * (first_byte - 1));
    std::uint32_t high = be32(layer.fanout + 4 * first_byte);
    while (low < high) {
      const std::uint32_t mid = low + (high - low) / 2;
      const int order = std::memcmp(layer.oids + std::size_t{mid} * hash_size, id.id, hash_size);
      if (order == 0) return layer.base + mid;
      if (order < 0) low = mid + 1;
      else high = mid;
    }
  }
  return std::nullopt;
}

// A position held by no layer yields a value-initialised id.
git_oid CommitGraph::id(std::uint32_t position) const {
  git_oid out{};
  if (const Layer* layer = layer_of(position))
    std::memcpy(out.id, layer->oids + std::size_t{position - layer->base} * hash_size, hash_size);
  return out;
}

// Returns false on any parent field that points at or above this layer's end, on a second parent
// without a first, or on an edge list that runs past its chunk.
bool CommitGraph::read(std::uint32_t position, GraphCommit& out) const {
  const Layer* layer = layer_of(position);
  if (layer == nullptr) return false;
  const std::uint32_t index = position - layer->base;
  const unsigned char* entry = layer->data + std::size_t{index} * data_entry_size + hash_size;
  // Parents live in this layer or below it, never above.
  const std::uint32_t limit = layer->base + layer->count;
  out.parents.clear();
  const std::uint32_t first = be32(entry);
  const std::uint32_t second = be32(entry + 4);
  if (first != no_parent) {
    if (first >= limit) return false;
    out.parents.push_back(first);
  } else if (second != no_parent) {
    return false;
  }
  if (second != no_parent) {
    // With the flag set, the low bits index the EDGE chunk, and parents are read from there until
    // a word carrying the flag. For example, 0x80000002 reads edges[2], edges[3] and so on, each
    // with its flag bit cleared.
    if (second & edge_flag) {
      std::size_t at = second & ~edge_flag;
      for (;; ++at) {
        if (at >= layer->edge_count) return false;
        const std::uint32_t value = be32(layer->edges + 4 * at);
        const std::uint32_t parent = value & ~edge_flag;
        if (parent >= limit) return false;
        out.parents.push_back(parent);
        if (value & edge_flag) break;
      }
    } else {
      if (second >= limit) return false;
      out.parents.push_back(second);
    }
  }

  const std::uint32_t level_and_high_time = be32(entry + 8);
  // The time has 34 bits: the low 2 bits of the third word are its high bits, and the fourth word
  // holds the rest.
  out.time = static_cast<std::int64_t>(std::uint64_t{level_and_high_time & 3} << 32 | be32(entry + 12));
  if (corrected_dates_) {
    // A corrected date is stored as an offset from the commit time; an offset with the top bit set
    // instead indexes a 64-bit entry in the overflow chunk. The check that follows keeps time plus
    // offset below unknown_generation.
    std::uint64_t offset = be32(layer->generations + 4 * std::size_t{index});
    if (offset & edge_flag) {
      const std::size_t at = offset & ~std::uint64_t{edge_flag};
      if (at >= layer->overflow_count) return false;
      offset = be64(layer->overflow + 8 * at);
    }
    if (offset > unknown_generation - 1 - static_cast<std::uint64_t>(out.time)) return false;
    out.generation = static_cast<std::uint64_t>(out.time) + offset;
  } else {
    // A level of zero means the writer did not compute levels.
    const std::uint64_t level = level_and_high_time >> 2;
    out.generation = level == 0 ? unknown_generation : level;
  }
  return true;
}

// An unknown child generation, or a parent generation lower than the child's, counts as ordered.
// With topological levels, a level cannot grow past its 30-bit cap, so a parent and child both at
// the cap are also taken as ordered.
bool CommitGraph::generations_ordered(std::uint64_t parent_generation, std::uint64_t child_generation) const {
  if (child_generation == unknown_generation) return true;
  if (parent_generation < child_generation) return true;
  return !corrected_dates_ && parent_generation == max_topological_level && child_generation == max_topological_level;
}

}  // namespace repo
