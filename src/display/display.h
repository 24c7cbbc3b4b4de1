// Graphics start-up, frame drawing and the idle step.
#pragma once

void openGraphics();
void drawFrame(bool full);
void drawSpectrumFrame();
void serviceIdle();
