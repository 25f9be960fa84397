// The fixed text every run prints first.
#ifndef HASHBENCH_DRIVER_PREAMBLE_H_
#define HASHBENCH_DRIVER_PREAMBLE_H_

inline constexpr int PREAMBLE_ITEMS = 130;
extern const char* const preamble_items[PREAMBLE_ITEMS];

// Writes the 130 items verbatim.
void print_preamble();

#endif  // HASHBENCH_DRIVER_PREAMBLE_H_
