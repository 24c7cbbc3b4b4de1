// The notices shown on the text screen before the graphics start.
#pragma once

void showWelcome();
void showNotFoundNotice();
void showOldVersionNotice();
