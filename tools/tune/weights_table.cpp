/*
 * Flattens the evaluation's weight record into one numbered list, so that a fit can treat it as a
 * plain vector of integers. A single table describes each field by name, byte offset, size and
 * layout, and the list of entries and the first index of each field are both derived from it at
 * start-up. Lookups go from index to storage, from name to index and back to a printable name. The
 * same table decides which indices a given position can touch and how the record is printed as
 * source, so a field missing from it is neither fitted nor written.
 */
#include "weights_table.h"

#include <cstdio>
#include <cstring>

namespace {

// The macros take name and offset from the same token, so the text printed for a field cannot
// drift from the member it refers to.
#define SCALAR(name) {#name, offsetof(EvalWeights, name), 1, Layout::SCALAR, Reach::ALL, 0}
#define LIST(name, n) {#name, offsetof(EvalWeights, name), n, Layout::LIST, Reach::ALL, 0}
#define SQUARES(name, reach, kind) {#name, offsetof(EvalWeights, name), 64, Layout::DIAGRAM, reach, kind}

// Row order fixes the flat indices and the order of the written initialisers, and C++ wants
// designated initialisers in the order the members are declared. The counts must match the array
// sizes in EvalWeights. This vector must also stay above entries and starts, which are built from
// it during static initialisation, top to bottom.
const std::vector<WeightField> fields = {
    LIST(material, 7),
    SQUARES(queen_squares, Reach::SQUARES_OF_KIND, QUEEN),
    SQUARES(rook_squares, Reach::SQUARES_OF_KIND, ROOK),
    SQUARES(bishop_squares, Reach::SQUARES_OF_KIND, BISHOP),
    SQUARES(knight_squares, Reach::SQUARES_OF_KIND, KNIGHT),
    SQUARES(pawn_squares, Reach::SQUARES_OF_KIND, PAWN),
    SQUARES(king_middlegame_squares, Reach::SQUARES_OF_KIND, KING),
    SQUARES(king_endgame_squares, Reach::SQUARES_OF_KIND, KING),
    SCALAR(bishop_trapped),
    SCALAR(bishop_trapped_shut),
    SCALAR(knight_trapped),
    SCALAR(king_beside_rook),
    SCALAR(bishop_rim_shut),
    SCALAR(knight_far_corner),
    SCALAR(centre_pawn_blocked),
    SCALAR(queen_out_early),
    SCALAR(castle_path_kingside),
    SCALAR(castle_path_queenside),
    SCALAR(exchange_unit),
    SCALAR(pair_vs_no_minor),
    SCALAR(pair_vs_knights),
    SCALAR(pair_vs_bishop),
    SCALAR(knight_per_pawn),
    SCALAR(rook_per_pawn),
    SCALAR(rook_pawn),
    SCALAR(side_by_side),
    LIST(doubled, 8),
    LIST(isolated, 8),
    LIST(backward, 8),
    LIST(passed_rank, 8),
    SCALAR(pin),
    SCALAR(bishop_rim),
    SCALAR(rook_on_pawn_rank),
    SCALAR(rook_behind_passer),
    SCALAR(connected_rooks),
    SCALAR(knight_mobility_all),
    SCALAR(knight_mobility_safe),
    SCALAR(bishop_mobility_all),
    SCALAR(bishop_mobility_safe),
    SCALAR(rook_mobility_all),
    SCALAR(rook_mobility_safe),
    SCALAR(queen_mobility_all),
    SCALAR(queen_mobility_safe),
    SQUARES(outpost_squares, Reach::MINOR_SQUARES, 0),
    LIST(seventh_rank, 18),
    LIST(open_file, 13),
    LIST(tropism_distance, 8),
    LIST(tropism_file, 8),
    {"king_attack", offsetof(EvalWeights, king_attack), 64, Layout::ROWS16, Reach::ALL, 0},
    SCALAR(shield),
    SCALAR(storm_base),
    SCALAR(storm_rank),
    SCALAR(open_king_file),
    SCALAR(open_next_file),
    SCALAR(pawn_majority),
    LIST(king_activity, 8),
    LIST(pawns_vs_knight, 4),
    SCALAR(tempo),
    SCALAR(tempo_attack),
};

#undef SCALAR
#undef LIST
#undef SQUARES

// The position in the result is the flat index: material takes 0 to 6, queen_squares 7 to 70,
// rook_squares starts at 71.
std::vector<WeightRef> make_entries() {
    std::vector<WeightRef> out;
    for (int f = 0; f < int(fields.size()); ++f) {
        for (int e = 0; e < fields[f].count; ++e) out.push_back({f, e});
    }
    return out;
}

const std::vector<WeightRef> entries = make_entries();

// First index of each field in the entry list.
std::vector<int> make_starts() {
    // Running sum of the counts, giving 0, 7, 71 and so on. It must walk the fields in the same
    // order as make_entries, or starts[f] + e would name a different entry.
    std::vector<int> out;
    int next = 0;
    for (const WeightField& f : fields) {
        out.push_back(next);
        next += f.count;
    }
    return out;
}

const std::vector<int> starts = make_starts();

// The format must hold exactly one int conversion; output beyond 31 characters would be cut.
void append(std::string& out, const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

// Numbers of a field, `per_line` to a line, right-aligned to the widest.
void append_block(std::string& out, const int* v, int count, int per_line) {
    // snprintf returns the printed length, minus sign included, so the values -15, 0 and 5 give a
    // width of 3.
    int width = 1;
    for (int i = 0; i < count; ++i) {
        char text[16];
        width = std::max(width, std::snprintf(text, sizeof text, "%d", v[i]));
    }
    out += "{\n";
    for (int i = 0; i < count; ++i) {
        if (i % per_line == 0) out += "        ";
        char format[16];
        // Builds the format for one number: "%%" yields a percent sign, so a width of 3 makes
        // "%3d,".
        std::snprintf(format, sizeof format, "%%%dd,", width);
        append(out, format, v[i]);
        // The test for the last number ends the block with a newline even when the final row is
        // short.
        out += (i % per_line == per_line - 1 || i == count - 1) ? "\n" : " ";
    }
    out += "    }";
}

}  // namespace

const std::vector<WeightField>& weight_fields() { return fields; }
const std::vector<WeightRef>& weight_entries() { return entries; }

// Adds the field's byte offset to the record's address and counts ints from there, so each field
// must be a plain int or an array of int. The result refers into w, and assigning to it changes
// the record. The index is not checked and must lie within weight_entries().
int& weight_at(EvalWeights& w, int index) {
    const WeightRef& r = entries[index];
    int* first = reinterpret_cast<int*>(reinterpret_cast<char*>(&w) + fields[r.field].offset);
    return first[r.entry];
}

// An entry outside the field gives -1 just as an unknown name does: material has 7 entries, so
// entry 7 is refused instead of running into the next field.
int weight_index(const std::string& name, int entry) {
    for (int f = 0; f < int(fields.size()); ++f) {
        if (name == fields[f].name && entry >= 0 && entry < fields[f].count) return starts[f] + entry;
    }
    return -1;
}

std::string weight_name(int index) {
    const WeightRef& r = entries[index];
    const WeightField& f = fields[r.field];
    if (f.count == 1) return f.name;
    return std::string(f.name) + "[" + std::to_string(r.entry) + "]";
}

// Replaces the contents of out. Fields reached as a whole add all their entries; square tables add
// one index for each distinct square occupied by a man they apply to, so the list depends on the
// position.
void relevant_weights(const SearchState& s, std::vector<int>& out) {
    out.clear();
    for (int f = 0; f < int(fields.size()); ++f) {
        const WeightField& field = fields[f];
        if (field.reach == Reach::ALL) {
            for (int e = 0; e < field.count; ++e) out.push_back(starts[f] + e);
            continue;
        }
        // Marks where this field's indices begin, so the search for duplicates below need not look
        // at earlier fields.
        const int first = int(out.size());
        for (int side = 0; side < 2; ++side) {
            for (int kind = KING; kind <= PAWN; ++kind) {
                const bool wanted = field.reach == Reach::SQUARES_OF_KIND
                                        ? kind == field.kind
                                        : kind == KNIGHT || kind == BISHOP;
                if (!wanted) continue;
                // Piece lists are numbered with White's kinds first and Black's six higher.
                const int code = side == WHITE ? kind : kind + 6;
                for (const PieceNode* n = s.piece_list[code]; n; n = n->next) {
                    // XOR with 0x70 flips the rank and keeps the file, so Black's men are read
                    // from their own side: 0x64 becomes 0x14, the same entry as a White man on
                    // 0x14.
                    const int sq = side == WHITE ? n->square : n->square ^ 0x70;
                    const int index = starts[f] + diagram_index(sq);
                    bool seen = false;
                    // Men of both sides can share an entry after the flip, as can a knight and a
                    // bishop in a table for both; each index must be listed once. A linear scan is
                    // enough for so few men.
                    for (int i = first; i < int(out.size()); ++i) seen |= out[i] == index;
                    if (!seen) out.push_back(index);
                }
            }
        }
    }
}

std::string weights_source(const EvalWeights& w) {
    std::string out =
        "// The evaluation's weights (the fields are described in weights.h). Written by\n"
        "// tarnwel-tune from its fit to game results (tools/tune/README.md), then reviewed.\n"
        "#include \"eval/weights.h\"\n"
        "\n"
        "EvalWeights weights = {\n";
    // weight_at needs a non-const record, hence the copy.
    EvalWeights copy = w;
    for (int f = 0; f < int(fields.size()); ++f) {
        const WeightField& field = fields[f];
        // A field's entries lie next to each other, so v[i] is entry i.
        const int* v = &weight_at(copy, starts[f]);
        out += "    .";
        out += field.name;
        out += " = ";
        switch (field.layout) {
        case Layout::SCALAR:
            append(out, "%d", v[0]);
            break;
        case Layout::LIST:
            out += "{";
            // The separator goes before every number but the first, giving "{1, 2, 3}".
            for (int i = 0; i < field.count; ++i) append(out, i == 0 ? "%d" : ", %d", v[i]);
            out += "}";
            break;
        case Layout::DIAGRAM:
            append_block(out, v, field.count, 8);
            break;
        case Layout::ROWS16:
            append_block(out, v, field.count, 16);
            break;
        }
        // The comma after the last field is legal in an initialiser list, so no field needs
        // special treatment.
        out += ",\n";
    }
    out += "};\n";
    return out;
}
