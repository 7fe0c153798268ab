// The tuner's map of the evaluation's weights: every field of EvalWeights with its name, size,
// layout and which of its entries can matter in a position, and the writer that turns the
// record back into the source of src/eval/weights.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "eval/weights.h"
#include "position/position.h"

// How a field is written back.
enum class Layout {
    SCALAR,    // one number
    LIST,      // numbers on one line
    DIAGRAM,   // 64 squares, eight lines, rank 8 first
    ROWS16,    // 64 numbers, four lines of sixteen
};

// Which entries of a field can matter in a position. A square table of a piece kind matters
// only on the squares that men of that kind stand on (read from their own side), so the tuner
// measures just those entries; the entries of any other field are each measured.
enum class Reach {
    ALL,
    SQUARES_OF_KIND,   // men of `kind`
    MINOR_SQUARES,     // knights and bishops
};

struct WeightField {
    const char* name;
    size_t offset;     // of the first number in EvalWeights
    int count;
    Layout layout;
    Reach reach;
    int kind;          // for SQUARES_OF_KIND
};

// The fields in the record's order; together they cover the whole record.
const std::vector<WeightField>& weight_fields();

// One number of the record: field and entry. The tuner's parameter vector lists every entry
// of every field in record order.
struct WeightRef {
    int field;
    int entry;
};
const std::vector<WeightRef>& weight_entries();
int& weight_at(EvalWeights& w, int index);

// Index in weight_entries() of entry `entry` of the field called `name`, or -1.
int weight_index(const std::string& name, int entry = 0);
// "name" or "name[entry]" of an index, for reports.
std::string weight_name(int index);

// The indices of the entries that can matter in position s (see Reach).
void relevant_weights(const SearchState& s, std::vector<int>& out);

// w as the source text of src/eval/weights.cpp.
std::string weights_source(const EvalWeights& w);
