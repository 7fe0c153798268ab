// A linear congruential generator: the book's only source of variety, reproducible from a seed.
#include "util/random.h"

namespace {

uint32_t random_state = 1;

}  // namespace

void seed_random(uint32_t seed) { random_state = seed; }

int next_random() {
    random_state = random_state * 214013u + 2531011u;
    return int((random_state >> 16) & 0x7FFF);
}
