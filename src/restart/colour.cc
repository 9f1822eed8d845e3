/*
 * Forwards to SetForeground; with colourOn false the foreground stays untouched.
 */
#include "restart/colour.h"

#include "console/console.h"

void SetColour(float colour, bool colourOn) {
  if (colourOn) SetForeground(colour);
}
