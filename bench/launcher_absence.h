#pragma once
// Another helper's test may start a process with the Minecraft launcher's
// name for a while; an installation would then stop at its readiness check
// and the window would show a warning. The benchmarks wait it out.

namespace varnel::bench {

// True once no such process runs; false after a minute of waiting.
bool wait_for_no_launcher();

}  // namespace varnel::bench
