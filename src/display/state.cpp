/*
 * Defines the display's shared state with its start values. openGraphics overwrites maxX, maxY and
 * binCount, whose start values fit a 1024x768 screen (binCount = 767 - 70).
 */
#include "display/control_panel.h"
#include "display/geometry.h"
#include "display/mouse.h"
#include "display/screen.h"
#include "display/status_texts.h"
#include "display/waterfall.h"

int16_t maxX = 1023;
int16_t maxY = 767;
int16_t binCount = 697;
GrColor colours[256] = {};

GrFont* largeFont = nullptr;
GrFont* charFont = nullptr;
GrFont* lucidaFont = nullptr;
GrTextOption bigTextOption;
GrCursor* crossCursor = nullptr;

int16_t smoothSlot = 0;
int16_t peakBin = 0;
float peakMagnitude = 0.0f;
float magnitudeSum = 0.0f;
int16_t columnX = 100;
int16_t lastScaleMarkX = 0;
int16_t minuteLabelHold = 0;
bool tenSecondArmed = false;
char timeLabel[7] = "      ";

// The credit starts at colour 128 and steps up by one per 50-ms step.
int16_t creditColourIndex = 128;
int16_t creditColourStep = 1;
int16_t creditNameIndex = 0;
uint32_t lastCreditMs = 0;
// Neutral words: the program's credit line names no one.
const char creditNames[2][7] = {"Signal", "Static"};
double moonAzimuth = 0.0;
double moonElevation = 0.0;

// This value holds until the first idle pass reads the pointer.
float mouseHz = 800.0f;
uint32_t lastButtonClickMs = 0;

bool bypassOn = false;
bool ctrlHeld = false;
uint8_t savedMixer[savedMixerCount] = {};
GrMouseEvent mouseEvent;
bool keyPending = false;
int pendingKey = 0;
