#pragma once

// The persisted document: named maps of JSON values that outlive a run, kept in
// <config>/<app id>/state.json, where <config> is $XDG_CONFIG_HOME or else
// ~/.config. The file is only ever replaced whole, by an atomic rename, so a
// crash leaves either the old or the new contents and never a mix. Entries this
// program does not know (other maps, other keys) are carried through every
// write untouched, so an older build does not erase what a newer one stored.
//
// A Document belongs to the thread that uses it; nothing here locks.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace host::persist {

// Entries are JSON values: in practice booleans, numbers and texts.
using Value = nlohmann::json;

// Runs once the new contents sit flushed in the temporary file, just before the
// rename that makes them the target's. A failure cancels the write: the
// temporary file is removed and the target keeps its old contents.
using BeforeReplace = std::function<util::Result<void>(const std::filesystem::path& temp)>;

// Replaces `target` with `bytes`: writes a temporary file next to it, flushes it
// to disk, renames it over the target and flushes the directory. Creates missing
// parent directories. An existing target's permission bits are kept. When the
// target is a symbolic link, the file it leads to is replaced and the link
// stays. Fails with
// "could not write <target>: <reason>" (or the hook's own error), leaving the
// target as it was.
[[nodiscard]] util::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                       const BeforeReplace& before_replace = {});

// The user's configuration directory: $XDG_CONFIG_HOME when it is an absolute
// path, else the home directory's ".config". Fails when no home is known.
[[nodiscard]] util::Result<std::filesystem::path> config_dir();

// Where the document of `app_id` lives. Fails for an identifier that is empty,
// "." or "..", or contains "/" or a NUL, since it names a directory.
[[nodiscard]] util::Result<std::filesystem::path> state_path(std::string_view app_id);

class Document {
public:
  // An empty document held in memory only: changes succeed and are never
  // written anywhere. For runs that must not touch the user's files.
  Document();

  // Loads `file`. A missing file gives an empty document (the file is created
  // by the first change). A file that is not a JSON object, or nests deeper
  // than max_document_depth, is renamed to "<file>.corrupt-<UTC time>" and
  // kept (for a symbolic link, the file it leads to), and an empty document
  // is used. Fails
  // when the file exists but cannot be read, or cannot be moved aside: saving
  // over it then would destroy it. Temporary files left by a write that a
  // crash interrupted are removed.
  [[nodiscard]] static util::Result<Document> open_file(std::filesystem::path file);

  // The backing file; empty for a document held in memory.
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }
  // Where an unreadable file was moved at open, if that happened.
  [[nodiscard]] const std::optional<std::filesystem::path>& moved_aside() const { return moved_aside_; }

  // The map stored under `name`; null when there is none or the entry there is
  // not a map. The pointer is valid until the next change.
  [[nodiscard]] const Value* map(std::string_view name) const;
  // Entry `key` of map `name`; null when either is missing.
  [[nodiscard]] const Value* get(std::string_view name, std::string_view key) const;

  // The map under `name`, created empty (replacing any other value stored
  // there) when needed. The creation is kept in memory and written with the
  // next save. The reference is valid until the next change.
  const Value& ensure_map(std::string_view name);

  // Stores `value` under `key` in map `name` (made as by ensure_map) and saves.
  [[nodiscard]] util::Result<void> put(std::string_view name, std::string_view key, Value value);
  // Stores every member of the JSON object `entries` in map `name` with one save.
  [[nodiscard]] util::Result<void> put_all(std::string_view name, const Value& entries);

  // Writes the document when it holds changes that are not yet on disk. A
  // failed save keeps the changes in memory, so they still read back and the
  // next save tries again.
  [[nodiscard]] util::Result<void> save();
  [[nodiscard]] bool has_unsaved_changes() const { return unsaved_; }

  // The whole document as a JSON object.
  [[nodiscard]] const Value& root() const { return root_; }

private:
  Value& writable_map(std::string_view name);

  Value root_ = Value::object();
  std::filesystem::path file_;
  std::optional<std::filesystem::path> moved_aside_;
  bool unsaved_ = false;
};

// The persisted-state opener: the document of `app_id` under the user's
// configuration directory (see Document::open_file).
[[nodiscard]] util::Result<Document> open(std::string_view app_id);

}  // namespace host::persist
