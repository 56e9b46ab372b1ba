// The application's message dispatch, which a running report calls once per record.
#pragma once

#include <functional>

namespace varno {

// Runs the front end's dispatcher: the window's pending events, or the command line's check
// for an interrupt. Without one, nothing happens.
void ProcessMessages();
void SetMessageDispatcher(std::function<void()> dispatcher);

}  // namespace varno
