// Tarnwel: an xboard chess engine.
#include "frontend/frontend.h"

int main(int argc, char** argv) { return engine_main(argc, argv); }
