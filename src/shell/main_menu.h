// The main menu: its screen, and the loop that dispatches the operator's choices.
#pragma once

namespace kmqt {

// Draws the whole menu screen and leaves the cursor behind the prompt (row 18, column 24).
void draw_main_menu();

// Shows the menu until the operator chooses 9; returns then.
void main_menu_loop();

}  // namespace kmqt
