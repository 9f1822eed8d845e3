// The Windows host's board job: the command line's arguments and a run of
// the board (HostArguments, HostRunChild) on the host's state.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "host/win32/state.h"

namespace win32 {

std::vector<std::string> Arguments(Host& host);
HostRun RunChild(Host& host, const std::vector<std::string>& arguments);

}  // namespace win32
