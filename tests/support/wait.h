// Bounded waiting: a test looks again every kPollMs until what it waits for is true or its limit
// has passed, never sleeping for a fixed time and hoping.
#pragma once

#include <windows.h>

#include <functional>

namespace testsupport {

inline constexpr DWORD kPollMs = 25;

// Polls `done` every kPollMs until it is true or `timeoutMs` has passed; true when it became
// true (it is asked once more at the limit, so a slow last step still counts).
bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs);

}  // namespace testsupport
