// The magnitudes of the displayed bins of one spectrum frame.
#pragma once

void analyseFrame();
