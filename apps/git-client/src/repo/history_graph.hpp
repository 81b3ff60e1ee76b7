#pragma once

// The commit graph is plain data that painting reads
// (model/history_graph.hpp); this name stays for the code that loads it.

#include "model/history_graph.hpp"
