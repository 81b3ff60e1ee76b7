#pragma once

// The snapshot's types live with the plain data that painting reads
// (model/snapshot.hpp); this name stays for the code that loads them.

#include "model/snapshot.hpp"
