#pragma once
// Blocking work kept off the user-interface thread: the work runs on a helper
// thread while the caller waits in a local event loop, so windows keep
// painting and timers and queued calls still run; keystrokes and clicks wait
// until the work is done.
#include <functional>

// Runs fnWork on a new thread and returns when it has finished. An exception
// escaping fnWork ends it quietly. Should the application quit while waiting,
// the caller blocks on the thread instead: fnWork is expected to end soon by
// itself then (through its own abort flag).
void RunWorkerAndWait(const std::function<void()>& fnWork);
