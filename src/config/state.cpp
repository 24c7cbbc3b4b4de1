/*
 * Defines the command-line and settings globals with their starting values, which parseCommandLine
 * and readSettings then overwrite.
 */
#include "config/command_line.h"
#include "config/settings.h"

uint16_t sampleRate = 8192;
int16_t rateIndex = 0;
int16_t videoMode = 2;
int16_t skipWelcome = 0;
int16_t wavInputMode = 0;

double longitudeDeg = -9.574;
double latitudeDeg = 45.495;
float filterHz = 1000.0f;
int16_t lowCutHz = 50;
int16_t highCutHz = 4000;
char buttonState[10] = "101000001";
int16_t scrollAmountHz = 200;
uint8_t inputGainReg = 176;
uint8_t inputSourceReg = 24;
int16_t emePeriodMin = 2;

int16_t estimBlackman = 0;
int16_t smoothOn = 0;
int16_t scaleLog = 0;
int16_t denoiserOn = 0;
int16_t bandPassOn = 0;
int16_t cwPeakOn = 0;
int16_t trackOn = 0;
int16_t markersOn = 0;
int16_t contrastHigh = 0;

// These match setContrastParameters with contrastHigh off, so the waterfall has its low-contrast
// values before readSettings runs.
float contrastGain = 0.05f;
float contrastExponent = 0.5f;
