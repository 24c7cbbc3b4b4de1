// The waterfall's columns computed by worker processes, one per processor,
// each over its own run of columns: the analysis of a frame is the program's,
// which works on the program's global state, so processes rather than
// threads share the work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Frames that go into each column: frame f belongs to column f * columns / frames.
int64_t firstFrameOfColumn(int64_t column, int64_t columns, int64_t frames);

// Ramp colour of every row of every column (column after column, rows from
// the bottom), averaged over the column's frames, for the file at path with
// the analysis already set up. False when a worker failed; it has told why on
// the error output.
bool computeColumns(const std::string& path, int64_t frames, int columns, int rows,
                    std::vector<uint8_t>& colourIndexes);
