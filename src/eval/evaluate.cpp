// Placeholder: the real code of this file comes with its own change.
#include "eval/eval.h"

int evaluate(SearchState& s, int) { s.frame->eval_score = 0; return 0; }
void side_to_move_bonus(SearchState&) {}
bool material_eval(SearchState&, int& material, int*) { material = 0; return false; }
int pawn_eval(SearchState&) { return 0; }
void piece_eval(SearchState&) {}
int passed_pawn_eval(SearchState&) { return 0; }
int king_safety(SearchState&, int) { return 0; }
