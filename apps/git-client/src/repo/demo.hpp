#pragma once

// A made-up repository held in memory, shown when no real repository is wanted
// (screenshots, first looks). It exercises every feature of the screens at
// once: every change kind including a rename, multi-hunk patches, a merge with
// branch, remote and tag labels, upstreams with ahead/behind counts, stashes
// and two remotes.

#include "model/snapshot.hpp"

namespace repo {

// Builds the demonstration snapshot from literal data. It cannot fail. The
// file counts are display values of their own and are not derived from the
// patches; the commit lanes and graph_width come from assign_lanes.
[[nodiscard]] RepoSnapshot demo_snapshot();

}  // namespace repo
