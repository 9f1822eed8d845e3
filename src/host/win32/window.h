// The Windows host's window onto the console's buffer and its drawing: the
// start, the size, the cursor question and the drawing of the host contract
// (HostStart, HostTerminalSize, HostCursorReport, HostDraw) on the host's
// state.
#pragma once

#include <vector>

#include "host/host.h"
#include "host/win32/state.h"

namespace win32 {

HostStartState Start(Host& host);
bool TerminalSize(Host& host, int* rows, int* columns);
bool CursorReport(Host& host, int* row, int* column);
void Draw(Host& host, const std::vector<DrawOp>& ops);

}  // namespace win32
