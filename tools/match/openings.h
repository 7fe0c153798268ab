// Opening sets: positions from an EPD or FEN file (one a line), or the first plies of the
// games of a PGN file.
#pragma once

#include <string>
#include <vector>

#include "game.h"

// Reads FILE by its extension (".pgn" as PGN, anything else one FEN or EPD record a line);
// plies bounds the moves taken from each PGN game. False with error when nothing is usable.
bool load_openings(const std::string& path, int plies, std::vector<Opening>& out,
                   std::string& error);
