// Settings kept in quorlex.ini: station, filter limits, the nine switches,
// input level and source, EME period.
#pragma once

#include <cstdint>

extern double longitudeDeg;  // [deg] negative east of Greenwich
extern double latitudeDeg;   // [deg] negative south of the equator
extern float filterHz;       // [Hz] CW PEAK centre
extern int16_t lowCutHz;     // [Hz] band-pass lower edge
extern int16_t highCutHz;    // [Hz] band-pass upper edge
extern char buttonState[10]; // nine '0'/'1' characters and a terminator
extern int16_t scrollAmountHz;
extern uint8_t inputGainReg;   // input level x 8
extern uint8_t inputSourceReg; // 24 line, 1 microphone
extern int16_t emePeriodMin;   // [min] 0..10

// The nine switches, in button order.
extern int16_t estimBlackman;
extern int16_t smoothOn;
extern int16_t scaleLog;
extern int16_t denoiserOn;
extern int16_t bandPassOn;
extern int16_t cwPeakOn;
extern int16_t trackOn;
extern int16_t markersOn;
extern int16_t contrastHigh;

// Waterfall contrast, following contrastHigh and rateIndex.
extern float contrastGain;
extern float contrastExponent;
void setContrastParameters();

void readSettings();
void writeSettings();
