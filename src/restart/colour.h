// The one colour rule that every screen of the program follows.
#pragma once

// Selects `colour` for the text that follows, only when colour is on.
void SetColour(float colour, bool colourOn);
