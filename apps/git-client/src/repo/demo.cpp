/*
 * Builds a made-up repository snapshot entirely from constant tables: people, branch names,
 * unified-diff patches and a table of changed files. demo_snapshot walks the file table once,
 * putting each entry into the staged, unstaged or untracked list named by its area and parsing its
 * patch into a diff keyed by path and a staged flag. It then adds a fixed commit history, whose
 * lanes and graph width come from assign_lanes, and literal branches, tags, stashes and remotes.
 * The helpers in the anonymous namespace turn string_view literals into the owning strings and
 * vectors of the model types; nothing here touches the disk.
 */
#include "repo/demo.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "model/history_graph.hpp"

namespace repo {
namespace {

// The first person is both an author in the history and the snapshot's own user: demo_snapshot
// copies this name and email into user_name and user_email.
constexpr std::string_view kUserName = "Mira Lindqvist";
constexpr std::string_view kUserEmail = "mira.lindqvist@example.com";
constexpr std::string_view kSecondName = "Tomás Ferreira";
constexpr std::string_view kSecondEmail = "tomas@example.org";
constexpr std::string_view kThirdName = "Aiko Tanabe";
constexpr std::string_view kThirdEmail = "aiko@example.net";

// These names appear twice, as commit decorations and as branch entries, so both lists take them
// from here and cannot drift apart.
constexpr std::string_view kFeatureBranch = "feature/compute-blur";
// The remote-tracking form of the feature branch: it is that branch's upstream, a remote branch
// entry of its own and the decoration on commit 3a2b1c0.
constexpr std::string_view kFeatureRemote = "origin/feature/compute-blur";
constexpr std::string_view kFixBranch = "fix/resize-leak";

// The patches are ordinary unified diffs as libgit2 prints them, without a
// final line break. Each hunk's body agrees with its header's line counts, so
// the hunk actions of the demonstration behave like those of a real file.

constexpr std::string_view kScenePatch = R"patch(diff --git a/src/render/scene.rs b/src/render/scene.rs
index 4e1c2a9..b7d30f5 100644
--- a/src/render/scene.rs
+++ b/src/render/scene.rs
@@ -12,9 +12,11 @@ impl Scene {
     pub fn reset(&mut self) {
-        self.layers.clear();
+        self.layers.truncate(0);
+        self.blur_passes.clear();
         self.dirty = true;
     }
 
-    pub fn push_layer(&mut self, layer: Layer) {
+    pub fn push_layer(&mut self, layer: Layer, blend: BlendMode) {
+        let layer = layer.with_blend(blend);
         self.layers.push(layer);
     }
 
@@ -48,6 +50,12 @@ impl Scene {
     pub fn present(&mut self, frame: &mut Frame) {
         let encoder = frame.encoder();
+        if !self.blur_passes.is_empty() {
+            let mut pass = encoder.begin_compute_pass("scene-blur");
+            for blur in self.blur_passes.drain(..) {
+                blur.dispatch(&mut pass);
+            }
+        }
         for layer in &self.layers {
             layer.draw(encoder);
         }
         frame.submit();)patch";

// A new file: its hunk runs from 0,0 to 1,20, and the body is exactly 20 added lines, blank ones
// included.
constexpr std::string_view kPipelinePatch = R"patch(diff --git a/src/render/pipeline.rs b/src/render/pipeline.rs
new file mode 100644
index 0000000..5d1e8c2
--- /dev/null
+++ b/src/render/pipeline.rs
@@ -0,0 +1,20 @@
+use std::collections::HashMap;
+
+use crate::gpu::{BindGroup, Device, MaterialId};
+
+/// A render pipeline that keeps one bind group per material.
+pub struct Pipeline {
+    label: String,
+    bind_groups: HashMap<MaterialId, BindGroup>,
+}
+
+impl Pipeline {
+    pub fn new(label: impl Into<String>) -> Self {
+        Self { label: label.into(), bind_groups: HashMap::new() }
+    }
+
+    pub fn bind_group(&mut self, device: &Device, material: MaterialId) -> &BindGroup {
+        let label = &self.label;
+        self.bind_groups.entry(material).or_insert_with(|| device.create_bind_group(label, material))
+    }
+})patch";

// A rename with content changes: both hunk sides count 6 lines (2 removed, 2 added, 4 context).
// demo_snapshot overwrites the parsed old_path with the table's own old path whatever the parser
// makes of the rename lines.
constexpr std::string_view kDevicePatch = R"patch(diff --git a/src/gpu/adapter.rs b/src/gpu/device.rs
similarity index 92%
rename from src/gpu/adapter.rs
rename to src/gpu/device.rs
index 8c1f0e3..2a9d4b7 100644
--- a/src/gpu/adapter.rs
+++ b/src/gpu/device.rs
@@ -1,6 +1,6 @@
-//! Wraps the GPU adapter chosen at start-up.
+//! Wraps the GPU device and its command queue.
 
-pub struct Adapter {
+pub struct Device {
     raw: wgpu::Device,
     queue: wgpu::Queue,
 })patch";

// Header counts traced: the old side has 8 context lines plus 2 removed, giving 10; the new side
// has the same 8 plus 3 added, giving 11.
constexpr std::string_view kAppPatch = R"patch(diff --git a/src/app.rs b/src/app.rs
index 1f2e3d4..9a8b7c6 100644
--- a/src/app.rs
+++ b/src/app.rs
@@ -30,10 +30,11 @@ impl App {
     fn redraw(&mut self) {
-        let frame = self.surface.acquire();
-        self.scene.present(frame);
+        let Some(mut frame) = self.surface.acquire() else { return };
+        self.scene.present(&mut frame);
+        self.scene.end_frame();
         self.frames += 1;
     }
 
     fn resize(&mut self, width: u32, height: u32) {
         self.surface.configure(width, height);
         self.scene.resize(width, height);
     })patch";

// Old side: 6 context lines plus 1 removed, giving 7; new side: the 6 plus 2 added, giving 8.
constexpr std::string_view kManifestPatch = R"patch(diff --git a/Cargo.toml b/Cargo.toml
index 3c4d5e6..7f8a9b0 100644
--- a/Cargo.toml
+++ b/Cargo.toml
@@ -8,7 +8,8 @@
 [dependencies]
 bytemuck = { version = "1.14", features = ["derive"] }
-wgpu = "0.19"
+wgpu = "0.20"
+pollster = "0.3"
 log = "0.4"
 winit = "0.29"
 
 [dev-dependencies])patch";

// A deletion: the hunk removes all 8 lines and leaves 0,0. The table's deletion count of 41 is a
// display figure, not this patch's count.
constexpr std::string_view kBlitPatch = R"patch(diff --git a/src/legacy/blit.rs b/src/legacy/blit.rs
deleted file mode 100644
index 6b5a4c3..0000000
--- a/src/legacy/blit.rs
+++ /dev/null
@@ -1,8 +0,0 @@
-//! CPU blitter kept for adapters without compute support.
-
-/// Copies `src` into `dst` row by row.
-pub fn blit(src: &[u32], dst: &mut [u32], width: usize) {
-    for (row_in, row_out) in src.chunks(width).zip(dst.chunks_mut(width)) {
-        row_out.copy_from_slice(row_in);
-    }
-})patch";

// An untracked file is given a new-file patch so its diff can be shown; the 12 body lines match
// the header.
constexpr std::string_view kDocPatch = R"patch(diff --git a/docs/rendering.md b/docs/rendering.md
new file mode 100644
index 0000000..0c6b2f1
--- /dev/null
+++ b/docs/rendering.md
@@ -0,0 +1,12 @@
+# Rendering
+
+Each frame goes through three stages:
+
+1. The scene collects its layers and blur passes.
+2. The pipeline binds one cached bind group per material.
+3. Compute passes run before the frame is presented.
+
+## Blur
+
+The blur is a separable compute shader (`src/render/shaders/blur.wgsl`)
+that runs across the rows, then down the columns, of the layer's texture.)patch";

// Same shape as the document patch: a new-file hunk whose 10 added lines match its header.
constexpr std::string_view kShaderPatch = R"patch(diff --git a/src/render/shaders/blur.wgsl b/src/render/shaders/blur.wgsl
new file mode 100644
index 0000000..e4d3c2b
--- /dev/null
+++ b/src/render/shaders/blur.wgsl
@@ -0,0 +1,10 @@
+@group(0) @binding(0) var source: texture_2d<f32>;
+@group(0) @binding(1) var dest: texture_storage_2d<rgba8unorm, write>;
+
+@compute @workgroup_size(64, 1)
+fn blur_rows(@builtin(global_invocation_id) id: vec3<u32>) {
+    let p = vec2<i32>(id.xy);
+    let sum = textureLoad(source, p - vec2(1, 0), 0) + textureLoad(source, p, 0)
+        + textureLoad(source, p + vec2(1, 0), 0);
+    textureStore(dest, p, sum / 3.0);
+})patch";

// One row of the file table. Its string_views point at literals so the table can be constexpr;
// entry_of and demo_snapshot make owning copies. additions and deletions are shown as given, never
// counted from the patch.
struct DemoFile {
  std::string_view path;
  std::optional<std::string_view> old_path;
  ChangeArea area;
  ChangeKind kind;
  std::uint32_t additions;
  std::uint32_t deletions;
  std::string_view patch;
};

// List order within each area is the order shown on the changes screen.
constexpr DemoFile kFiles[] = {
    {"src/render/scene.rs", std::nullopt, ChangeArea::Staged, ChangeKind::Modified, 24, 6, kScenePatch},
    {"src/render/pipeline.rs", std::nullopt, ChangeArea::Staged, ChangeKind::Added, 58, 0, kPipelinePatch},
    {"src/gpu/device.rs", "src/gpu/adapter.rs", ChangeArea::Staged, ChangeKind::Renamed, 3, 3, kDevicePatch},
    {"src/app.rs", std::nullopt, ChangeArea::Unstaged, ChangeKind::Modified, 11, 4, kAppPatch},
    {"Cargo.toml", std::nullopt, ChangeArea::Unstaged, ChangeKind::Modified, 2, 1, kManifestPatch},
    {"src/legacy/blit.rs", std::nullopt, ChangeArea::Unstaged, ChangeKind::Deleted, 0, 41, kBlitPatch},
    {"docs/rendering.md", std::nullopt, ChangeArea::Untracked, ChangeKind::Untracked, 92, 0, kDocPatch},
    {"src/render/shaders/blur.wgsl", std::nullopt, ChangeArea::Untracked, ChangeKind::Untracked, 37, 0, kShaderPatch},
};

// Maps an absent text to nullopt and anything else to its own std::string; used for old paths and
// upstreams.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Fills the FileEntry in its member order from the row, leaving the two trailing members empty.
FileEntry entry_of(const DemoFile& file) {
  return FileEntry{std::string(file.path), owned(file.old_path), file.additions, file.deletions, file.area, file.kind,
                   {}, std::nullopt};
}

// Untracked breaks out of the switch to the final return, so any area the switch does not name
// also lands in the untracked list.
std::vector<FileEntry>& list_of(RepoSnapshot& snapshot, ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged: return snapshot.staged;
    case ChangeArea::Unstaged: return snapshot.unstaged;
    case ChangeArea::Untracked: break;
  }
  return snapshot.untracked;
}

// Bundles a name with its email so commit() takes one author argument.
struct Person {
  std::string_view name;
  std::string_view email;
};
constexpr Person kUser{kUserName, kUserEmail};
constexpr Person kSecond{kSecondName, kSecondEmail};
constexpr Person kThird{kThirdName, kThirdEmail};

// Sets the summary member by member; parents and decorations are moved in, and any member not set
// here keeps its default, which is why the merge commit's file list is added afterwards.
CommitSummary commit(std::string_view id, std::string_view summary, std::string_view body, Person author,
                     std::string_view relative_time, std::int64_t time, std::vector<std::string> parents,
                     std::vector<Decoration> decorations) {
  CommitSummary c;
  c.id = id;
  c.summary = summary;
  c.body = body;
  c.author_name = author.name;
  c.author_email = author.email;
  c.relative_time = relative_time;
  c.time = time;
  c.parents = std::move(parents);
  c.decorations = std::move(decorations);
  return c;
}

// Copies the text into the decoration's own string.
Decoration label(std::string_view text, DecorationKind kind) { return Decoration{std::string(text), kind}; }

// Commits are listed newest first: each time is smaller than the one before it, and every parent
// id names a commit further down. The graph has one merge, one fork (b2c3d4e and 3a2b1c0 both come
// from 7d6e5f4) and one root.
std::vector<CommitSummary> demo_commits() {
  std::vector<CommitSummary> commits;
  commits.push_back(commit(
      "a1b2c3d", "Merge branch 'feature/compute-blur'",
      "Brings in the render pipeline with its per-material bind-group cache, so a\n"
      "frame no longer rebuilds bind groups for materials it has already seen.\n"
      "\n"
      "The compute blur pass runs before the frame is presented; scenes without\n"
      "blur layers skip it entirely.",
      kUser, "2 hours ago", 1719750000, {"b2c3d4e", "9f8e7d6"},
      {label("HEAD", DecorationKind::Head), label("main", DecorationKind::LocalBranch)}));
  // Only the merge commit carries a file list; its single entry repeats the pipeline file's counts
  // from the file table.
  commits.back().files.push_back(
      FileEntry{"src/render/pipeline.rs", std::nullopt, 58, 0, ChangeArea::Staged, ChangeKind::Added, {}, std::nullopt});
  // Second parent of the merge and tip of the local feature branch; its parent 3a2b1c0 is the
  // remote-tracking feature tip.
  commits.push_back(commit("9f8e7d6", "Add a compute blur pass",
                           "Blurs in two passes over the layer texture.\nWorkgroups are 64 pixels wide.", kSecond,
                           "5 hours ago", 1719739000, {"3a2b1c0"}, {label(kFeatureBranch, DecorationKind::LocalBranch)}));
  // First parent of the merge, on the main line; it has no decoration of its own.
  commits.push_back(commit("b2c3d4e", "Cache bind groups per material", "", kUser, "yesterday", 1719660000,
                           {"7d6e5f4"}, {}));
  commits.push_back(commit("3a2b1c0", "Sketch the pipeline builder", "", kSecond, "yesterday", 1719655000,
                           {"7d6e5f4"}, {label(kFeatureRemote, DecorationKind::RemoteBranch)}));
  // The fork point both branches start from; it carries the remote main branch and a tag.
  commits.push_back(commit("7d6e5f4", "Release 0.4.0", "Layers gain blend modes and the scene renders through wgpu 0.19.",
                           kUser, "2 days ago", 1719570000, {"5c4b3a2"},
                           {label("origin/main", DecorationKind::RemoteBranch), label("v0.4.0", DecorationKind::Tag)}));
  commits.push_back(commit("5c4b3a2", "Fix a scene memory leak on resize",
                           "Old layer textures were kept alive by the resize handler.\nThey are now dropped with the swap chain.",
                           kThird, "3 days ago", 1719480000, {"2c3d4e5"},
                           {label(kFixBranch, DecorationKind::LocalBranch)}));
  commits.push_back(commit("2c3d4e5", "Hotfix text shaping of combining marks", "", kThird, "4 days ago", 1719400000,
                           {"8a9b0c1"}, {label("v0.3.2", DecorationKind::Tag)}));
  // The root: an empty parent list ends the lines of descent here.
  commits.push_back(commit("8a9b0c1", "Initial skeleton", "Window, surface and an empty scene.", kUser, "1 week ago",
                           1719000000, {}, {label("v0.3.0", DecorationKind::Tag)}));
  return commits;
}

// Same argument order as BranchEntry's members; the upstream is optional and passes through owned.
BranchEntry branch(std::string_view name, std::string_view tip, std::optional<std::string_view> upstream,
                   std::uint32_t ahead, std::uint32_t behind, bool is_current, bool is_remote) {
  return BranchEntry{std::string(name), std::string(tip), owned(upstream), ahead, behind, is_current, is_remote};
}

}  // namespace

// The path is a display string only; nothing opens it.
RepoSnapshot demo_snapshot() {
  RepoSnapshot s;
  s.name = "renderer";
  s.path = "/var/workspace/renderer";
  s.head = "main";
  s.user_name = kUserName;
  s.user_email = kUserEmail;

  // Each file gives one list entry and one diff. The key's flag is true only for staged files, so
  // unstaged and untracked files share false; their paths differ, and a repeated key would replace
  // the earlier diff under insert_or_assign.
  for (const auto& file : kFiles) {
    list_of(s, file.area).push_back(entry_of(file));
    auto parsed = diff::file_diff_from_patch(file.path, file.patch);
    parsed.old_path = owned(file.old_path);
    s.diffs.insert_or_assign(DiffKey{std::string(file.path), file.area == ChangeArea::Staged}, std::move(parsed));
  }

  // assign_lanes runs on the commits already stored in the snapshot, so what it assigns stays with
  // them; of its result only the width is kept.
  s.commits = demo_commits();
  s.graph_width = assign_lanes(s.commits).width;

  // The counts are display values chosen for the screens, not computed from
  // the history above.
  s.branches = {
      branch("main", "a1b2c3d", "origin/main", 2, 0, true, false),
      branch(kFeatureBranch, "9f8e7d6", kFeatureRemote, 4, 1, false, false),
      branch(kFixBranch, "5c4b3a2", std::nullopt, 1, 0, false, false),
      branch("origin/main", "7d6e5f4", std::nullopt, 0, 0, false, true),
      branch(kFeatureRemote, "3a2b1c0", std::nullopt, 0, 0, false, true),
  };
  // Each tag points at a commit that carries the same tag label; the last has no message.
  s.tags = {
      TagEntry{"v0.4.0", "7d6e5f4", "Release 0.4.0: blend modes and the wgpu renderer"},
      TagEntry{"v0.3.2", "2c3d4e5", "Hotfix: text shaping of combining marks"},
      TagEntry{"v0.3.0", "8a9b0c1", std::nullopt},
  };
  s.stashes = {
      // No ids: the demonstration has no stash commits to drop or pop.
      StashEntry{"main", "WIP on main: tune the blur radius", 0, ""},
      StashEntry{std::string(kFeatureBranch), "WIP on " + std::string(kFeatureBranch) + ": try a single-pass blur", 1, ""},
  };
  s.remotes = {
      RemoteEntry{"origin", "git@git.example.com:graphics/renderer.git"},
      RemoteEntry{"upstream", "https://git.example.org/graphics/renderer.git"},
  };
  return s;
}

}  // namespace repo
