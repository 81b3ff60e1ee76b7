#pragma once

// A read-only view of git's commit-graph: the single file
// objects/info/commit-graph or the chain of split files under
// objects/info/commit-graphs/. It gives parents, commit times and generation
// numbers without inflating a single object, which is what makes a bounded
// history walk possible on long histories.
//
// The files are mapped, never read into memory, and every offset taken from
// them is checked against the mapping first: a truncated or damaged file is
// either refused when it is loaded or, for damage that only shows in one entry,
// reported by that entry's read, and the caller then goes to the object
// database instead. Nothing in a file can make a read leave its mapping.

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace repo {

// The whole of one file, mapped read-only; unmapped when the owner ends.
class MappedFile {
public:
  // Nothing when the file cannot be opened or mapped, or is empty.
  static std::optional<MappedFile> open(const std::filesystem::path& path);

  MappedFile() = default;  // maps nothing
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  [[nodiscard]] std::span<const unsigned char> bytes() const { return {data_, size_}; }

private:
  MappedFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A generation number the graph cannot give: the commit is not in it, or the
// file was written without generation numbers. Such a commit must be treated
// as possibly newer than every commit with a known generation.
inline constexpr std::uint64_t unknown_generation = std::numeric_limits<std::uint64_t>::max();

// What the graph records about one commit. Parents are graph positions.
struct GraphCommit {
  std::int64_t time = 0;  // committer time, seconds since the epoch
  std::uint64_t generation = unknown_generation;
  std::vector<std::uint32_t> parents;
};

class CommitGraph {
public:
  // Loads the graph of an objects directory: the single file when there is a
  // usable one, else the usable lower part of the chain. Nothing when there
  // is no graph or none of it can be used.
  static std::optional<CommitGraph> load(const std::filesystem::path& objects_dir);

  // Number of commits over all layers; positions run from 0 to size() - 1.
  [[nodiscard]] std::uint32_t size() const { return total_; }
  [[nodiscard]] std::size_t layers() const { return layers_.size(); }
  // Whether generation numbers are corrected commit dates (else topological
  // levels, or none at all).
  [[nodiscard]] bool corrected_dates() const { return corrected_dates_; }

  // The position of a commit, nothing when the graph does not hold it.
  [[nodiscard]] std::optional<std::uint32_t> find(const git_oid& id) const;
  // The id at a position below size().
  [[nodiscard]] git_oid id(std::uint32_t position) const;
  // Reads the entry at a position below size() into `out`; false when the
  // entry is malformed (a parent outside the graph, a broken edge list, an
  // overflow index beyond its chunk).
  [[nodiscard]] bool read(std::uint32_t position, GraphCommit& out) const;

  // Whether `parent_generation` may belong to a parent of a commit of
  // `child_generation`: a parent always has the smaller generation, except
  // where topological levels reach their cap.
  [[nodiscard]] bool generations_ordered(std::uint64_t parent_generation, std::uint64_t child_generation) const;

private:
  struct Layer {
    MappedFile file;
    std::uint32_t base = 0;   // position of this layer's first commit
    std::uint32_t count = 0;  // commits in this layer
    const unsigned char* fanout = nullptr;
    const unsigned char* oids = nullptr;
    const unsigned char* data = nullptr;
    const unsigned char* edges = nullptr;
    std::size_t edge_count = 0;
    const unsigned char* generations = nullptr;  // corrected date offsets, or null
    const unsigned char* overflow = nullptr;
    std::size_t overflow_count = 0;
  };

  static std::optional<Layer> parse_layer(MappedFile file, std::uint32_t base, std::span<const git_oid> expected_bases);
  [[nodiscard]] const Layer* layer_of(std::uint32_t position) const;

  std::vector<Layer> layers_;
  std::uint32_t total_ = 0;
  bool corrected_dates_ = false;
};

}  // namespace repo
