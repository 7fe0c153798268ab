// The engine's pseudo-random generator (seeded from the calendar at start-up): 0 to 32767.
#pragma once

#include <cstdint>

void seed_random(uint32_t seed);
int next_random();
